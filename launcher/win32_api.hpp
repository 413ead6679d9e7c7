#pragma once

#include <windows.h>

namespace launcher {

// Every system call the launcher makes passes through this interface, so that
// a test can record the calls in order and make any one of them fail. The
// members carry the names and argument lists of the calls they stand for.
class Win32Api {
public:
    Win32Api() = default;
    Win32Api(const Win32Api&) = delete;
    Win32Api& operator=(const Win32Api&) = delete;
    Win32Api(Win32Api&&) = delete;
    Win32Api& operator=(Win32Api&&) = delete;
    virtual ~Win32Api() = default;

    virtual HANDLE GetStdHandle(DWORD which) = 0;
    virtual BOOL GetHandleInformation(HANDLE handle, DWORD* flags) = 0;
    virtual BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) = 0;
    virtual BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, SECURITY_ATTRIBUTES* attributes,
                            DWORD size) = 0;
    virtual HWND GetConsoleWindow() = 0;
    virtual UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) = 0;
    virtual BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count,
                                                   DWORD flags, SIZE_T* size) = 0;
    virtual BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags,
                                           DWORD_PTR attribute, void* value, SIZE_T size,
                                           void* previous_value, SIZE_T* return_size) = 0;
    virtual void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list) = 0;
    virtual BOOL CreateProcessW(const wchar_t* application, wchar_t* command_line,
                                SECURITY_ATTRIBUTES* process_attributes,
                                SECURITY_ATTRIBUTES* thread_attributes, BOOL inherit_handles,
                                DWORD creation_flags, void* environment,
                                const wchar_t* current_directory, STARTUPINFOW* startup_info,
                                PROCESS_INFORMATION* process_information) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual DWORD GetLastError() = 0;
    virtual DWORD FormatMessageW(DWORD flags, const void* source, DWORD message_id,
                                 DWORD language_id, wchar_t* buffer, DWORD size,
                                 va_list* arguments) = 0;
    virtual int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* text, int length,
                                    char* buffer, int size, const char* default_char,
                                    BOOL* used_default_char) = 0;
    virtual int MultiByteToWideChar(UINT code_page, DWORD flags, const char* text, int length,
                                    wchar_t* buffer, int size) = 0;
    virtual BOOL WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* written,
                           OVERLAPPED* overlapped) = 0;
    virtual HMODULE GetModuleHandleW(const wchar_t* name) = 0;
    virtual DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) = 0;
};

// The real calls, for the program itself and for tests that need the system.
[[nodiscard]] Win32Api& system_api() noexcept;

}  // namespace launcher
