# Keeps launcher.exe small with GCC: only what the program runs is linked in.
# Included from launcher/CMakeLists.txt, after the launcher's targets exist;
# the test programs keep the ordinary flags and the library's full runtime.
if(MSVC)
  return()
endif()

# The demangling terminate handler and the library's throw helpers stay out.
target_sources(launcher PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/lean_runtime.cpp)

# One section per function and object, so that the linker can drop the unused
# ones of our own code. (It cannot do the same inside the runtime: the unwind
# tables of every linked function are kept, and keep the function.)
target_compile_options(launcher_core PRIVATE -ffunction-sections -fdata-sections)
target_compile_options(launcher PRIVATE -ffunction-sections -fdata-sections)

# system_api() is first called from the entry, before any thread could exist;
# a thread-safe guard would link the runtime's lock and condition variable code.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/system_api.cpp
  TARGET_DIRECTORY launcher_core PROPERTIES COMPILE_OPTIONS -fno-threadsafe-statics)

# Release forms are stripped; a link map shows where the remaining bytes go.
target_link_options(launcher PRIVATE
  -Wl,--gc-sections
  -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/launcher.map
  $<$<CONFIG:MinSizeRel,Release>:-s>)
