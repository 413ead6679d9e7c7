#pragma once

#include "win32_api.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace launcher::testing {

// A stand-in for the system that records every call, in order, as text
// ("CreatePipe(size=4120)"), hands out made-up handles, and can make any one
// call fail with a chosen error number. Text conversions pass through to the
// real system so that encodings are the platform's own.
class FakeWin32 final : public Win32Api {
public:
    // The launcher's own standard handles, as GetStdHandle gives them.
    HANDLE std_input = handle(0x11);
    HANDLE std_output = handle(0x12);
    HANDLE std_error = handle(0x13);

    std::wstring module_path = L"C:\\tools\\app.exe";
    std::wstring system_directory = L"C:\\windows\\system32";
    // The system's text for an error number; absent numbers have none.
    std::map<DWORD, std::wstring> system_texts{{2, L"File not found.\r\n"}};

    // Makes the `nth` call (counted from 1) of `call` fail with `error`. Any
    // number of calls, of one name or of several, can be made to fail.
    void fail(const std::string& call, DWORD error, int nth = 1);

    // Runs before every call with the call's name; a test can throw from it
    // to see a failure of the fatal class arise inside the system's calls.
    std::function<void(const std::string& call)> before_call;

    // Scripted results of WriteFile, used in order; once they run out every
    // write succeeds whole. A result of nullopt fails the call.
    std::deque<std::optional<DWORD>> write_results;

    // The bytes that reached each handle through WriteFile.
    std::map<HANDLE, std::string> written;

    std::vector<std::string> calls;
    // The inheritance flags of every handle the fake knows.
    std::map<HANDLE, DWORD> flags;
    std::set<HANDLE> open_handles;
    std::vector<HANDLE> closed;
    // Calls that would be faults on the real system, such as a second close.
    std::vector<std::string> misuse;

    // What CreateProcessW was given, as copies.
    struct ProcessRequest {
        std::optional<std::wstring> application;
        std::wstring command_line;
        bool process_attributes = false;
        bool thread_attributes = false;
        BOOL inherit_handles = FALSE;
        DWORD creation_flags = 0;
        bool environment = false;
        std::optional<std::wstring> current_directory;
        STARTUPINFOW startup{};
        // With EXTENDED_STARTUPINFO_PRESENT: whether the record's attribute
        // list was a live one, and the handles of its handle list as they
        // stood at the time of the call (absent without that attribute).
        bool attribute_list_live = false;
        std::optional<std::vector<HANDLE>> inherited_handles;
    };
    std::optional<ProcessRequest> process_request;
    // The ends of every pipe CreatePipe made, in order: {read end, write end}.
    std::vector<std::pair<HANDLE, HANDLE>> pipes;
    HANDLE created_process = nullptr;
    HANDLE created_thread = nullptr;

    // The size an attribute list of one attribute needs.
    static constexpr SIZE_T attribute_list_size = 48;
    // Attribute lists initialised and not yet deleted, with their one
    // attribute: its number, and where its value lies and how long it is.
    struct AttributeList {
        DWORD_PTR attribute = 0;
        const void* value = nullptr;
        SIZE_T size = 0;
    };
    std::map<const void*, AttributeList> live_attribute_lists;

    FakeWin32();

    // A made-up handle value.
    [[nodiscard]] static HANDLE handle(std::uintptr_t value)
    {
        return reinterpret_cast<HANDLE>(value);
    }
    [[nodiscard]] static std::string name(HANDLE h);

    // The recorded calls whose text starts with `prefix`.
    [[nodiscard]] std::vector<std::string> calls_of(const std::string& prefix) const;

    HANDLE GetStdHandle(DWORD which) override;
    BOOL GetHandleInformation(HANDLE handle, DWORD* flags) override;
    BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) override;
    BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, SECURITY_ATTRIBUTES* attributes,
                    DWORD size) override;
    HWND GetConsoleWindow() override;
    UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) override;
    BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count,
                                           DWORD flags, SIZE_T* size) override;
    BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags,
                                   DWORD_PTR attribute, void* value, SIZE_T size,
                                   void* previous_value, SIZE_T* return_size) override;
    void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list) override;
    BOOL CreateProcessW(const wchar_t* application, wchar_t* command_line,
                        SECURITY_ATTRIBUTES* process_attributes,
                        SECURITY_ATTRIBUTES* thread_attributes, BOOL inherit_handles,
                        DWORD creation_flags, void* environment, const wchar_t* current_directory,
                        STARTUPINFOW* startup_info,
                        PROCESS_INFORMATION* process_information) override;
    BOOL CloseHandle(HANDLE handle) override;
    DWORD GetLastError() override;
    DWORD FormatMessageW(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                         wchar_t* buffer, DWORD size, va_list* arguments) override;
    int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* text, int length,
                            char* buffer, int size, const char* default_char,
                            BOOL* used_default_char) override;
    int MultiByteToWideChar(UINT code_page, DWORD flags, const char* text, int length,
                            wchar_t* buffer, int size) override;
    BOOL WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* written,
                   OVERLAPPED* overlapped) override;
    HMODULE GetModuleHandleW(const wchar_t* name) override;
    DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) override;

private:
    // Records the call; true when it is the one chosen to fail.
    bool record(const std::string& call, const std::string& text);
    HANDLE make_handle();

    // For each call name: which occurrences fail, and with which error.
    std::map<std::string, std::map<int, DWORD>> failures_;
    std::map<std::string, int> counts_;
    DWORD last_error_ = 0;
    std::uintptr_t next_handle_ = 0x100;
};

// UTF-8 for readable assertions on wide text.
[[nodiscard]] std::string narrow(std::wstring_view text);

}  // namespace launcher::testing
