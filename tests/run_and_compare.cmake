# Runs a Windows program under the emulator and compares its exit status and
# the exact bytes of its standard error with what is expected.
#   -DEMULATOR=... -DPROGRAM=... -DEXPECTED_STATUS=... -DEXPECTED_STDERR_HEX=...
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM}
  OUTPUT_FILE ${WORK_DIR}/stdout.txt
  ERROR_FILE ${WORK_DIR}/stderr.txt
  RESULT_VARIABLE status
  TIMEOUT 120)
file(READ ${WORK_DIR}/stderr.txt actual_hex HEX)
string(TOLOWER "${EXPECTED_STDERR_HEX}" expected_hex)
if(NOT status STREQUAL EXPECTED_STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}")
endif()
if(NOT actual_hex STREQUAL expected_hex)
  file(READ ${WORK_DIR}/stderr.txt actual)
  message(FATAL_ERROR "standard error differs:\n${actual}\nhex: ${actual_hex}\nexpected hex: ${expected_hex}")
endif()
