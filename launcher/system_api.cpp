/*
 * Supplies the real implementation of the Win32Api seam. Each override forwards its arguments
 * unchanged to the system function of the same name and returns its result untouched, with no
 * checking, retrying or error translation of its own. The class sits in an unnamed namespace, so
 * other code reaches it only through system_api, which hands out one function-local instance.
 * Every rule about results, last-error values and buffer sizes is therefore the system's own, and
 * callers must keep it themselves.
 */
#include "win32_api.hpp"

namespace launcher {
namespace {

class SystemApi final : public Win32Api {
public:
    // The system returns null when no handle is set and INVALID_HANDLE_VALUE on failure, so
    // callers must expect both.
    HANDLE GetStdHandle(DWORD which) override { return ::GetStdHandle(which); }
    BOOL GetHandleInformation(HANDLE handle, DWORD* flags) override
    {
        return ::GetHandleInformation(handle, flags);
    }
    // Only the bits named in mask change; the other flags stay as they were.
    BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) override
    {
        return ::SetHandleInformation(handle, mask, flags);
    }
    BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, SECURITY_ATTRIBUTES* attributes,
                    DWORD size) override
    {
        return ::CreatePipe(read_end, write_end, attributes, size);
    }
    HWND GetConsoleWindow() override { return ::GetConsoleWindow(); }
    // On success the result is the length without the terminator. A result not below size is the
    // room needed instead.
    UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) override
    {
        return ::GetSystemDirectoryW(buffer, size);
    }
    // A null list only asks for the size in *size, and that first call reports failure by design.
    BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count,
                                           DWORD flags, SIZE_T* size) override
    {
        return ::InitializeProcThreadAttributeList(list, count, flags, size);
    }
    BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags,
                                   DWORD_PTR attribute, void* value, SIZE_T size,
                                   void* previous_value, SIZE_T* return_size) override
    {
        return ::UpdateProcThreadAttribute(list, flags, attribute, value, size, previous_value,
                                           return_size);
    }
    void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list) override
    {
        ::DeleteProcThreadAttributeList(list);
    }
    // The system may write into command_line, so it must point to writable storage, never a
    // literal.
    BOOL CreateProcessW(const wchar_t* application, wchar_t* command_line,
                        SECURITY_ATTRIBUTES* process_attributes,
                        SECURITY_ATTRIBUTES* thread_attributes, BOOL inherit_handles,
                        DWORD creation_flags, void* environment, const wchar_t* current_directory,
                        STARTUPINFOW* startup_info,
                        PROCESS_INFORMATION* process_information) override
    {
        return ::CreateProcessW(application, command_line, process_attributes, thread_attributes,
                                inherit_handles, creation_flags, environment, current_directory,
                                startup_info, process_information);
    }
    BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
    // Reads the calling thread's last error, which the next seam call may overwrite, so it must be
    // read right after the failing call.
    DWORD GetLastError() override { return ::GetLastError(); }
    // Without FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer belongs to the caller, and size counts
    // wide characters.
    DWORD FormatMessageW(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                         wchar_t* buffer, DWORD size, va_list* arguments) override
    {
        return ::FormatMessageW(flags, source, message_id, language_id, buffer, size, arguments);
    }
    int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* text, int length,
                            char* buffer, int size, const char* default_char,
                            BOOL* used_default_char) override
    {
        return ::WideCharToMultiByte(code_page, flags, text, length, buffer, size, default_char,
                                     used_default_char);
    }
    int MultiByteToWideChar(UINT code_page, DWORD flags, const char* text, int length,
                            wchar_t* buffer, int size) override
    {
        return ::MultiByteToWideChar(code_page, flags, text, length, buffer, size);
    }
    // written may come back below size without the call reporting failure.
    BOOL WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* written,
                   OVERLAPPED* overlapped) override
    {
        return ::WriteFile(handle, data, size, written, overlapped);
    }
    // With a null name this yields the running executable's module, a handle that must not be
    // closed.
    HMODULE GetModuleHandleW(const wchar_t* name) override { return ::GetModuleHandleW(name); }
    // A path that fills the buffer is cut and the result equals size, which executable_path checks
    // for.
    DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) override
    {
        return ::GetModuleFileNameW(module, buffer, size);
    }
};

}  // namespace

Win32Api& system_api() noexcept
{
    // Constant-initialised: no static constructor and no exit-time destructor.
    static constinit SystemApi api;
    return api;
}

}  // namespace launcher
