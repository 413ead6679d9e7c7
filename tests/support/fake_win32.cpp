/*
 * Implements a recording fake of the Win32Api calls the launcher makes. Each call first goes
 * through record, which runs the before_call hook, appends the call and its arguments as text to
 * calls, counts the call by name and reports whether this occurrence was chosen by fail. A chosen
 * call sets the error that GetLastError gives and, for most calls, returns the failing result
 * without touching other state. Handles come from one counter and stay tracked in open_handles and
 * flags until CloseHandle, and attribute lists are tracked from Initialize to Delete. Calls that
 * break these lifetimes are listed in misuse rather than failing the call.
 */
#include "fake_win32.hpp"

#include "win_text.hpp"

#include <algorithm>
#include <cstdio>

namespace launcher::testing {

// The three standard handles are not made by make_handle, so they get their flag entries here;
// they are not in open_handles, so closing one is listed as misuse.
FakeWin32::FakeWin32()
{
    flags[std_input] = 0;
    flags[std_output] = 0;
    flags[std_error] = 0;
}

// A later fail for the same call and nth replaces the earlier error. nth is matched against the
// per-name count that record keeps, which counts every call of that name since construction,
// failed or not.
void FakeWin32::fail(const std::string& call, DWORD error, int nth)
{
    failures_[call][nth] = error;
}

// Gives the text used inside recorded calls: lowercase hex without padding, so handle(0x13) reads
// "0x13" and the first made handle reads "0x100".
std::string FakeWin32::name(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE) {
        return "INVALID";
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
    return text;
}

std::vector<std::string> FakeWin32::calls_of(const std::string& prefix) const
{
    std::vector<std::string> found;
    // Matches on the start of the whole recorded text, so "WriteFile" matches every WriteFile(...)
    // entry; ending the prefix with "(" excludes longer names that begin the same way.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [&](const std::string& call) { return call.starts_with(prefix); });
    return found;
}

bool FakeWin32::record(const std::string& call, const std::string& text)
{
    // The hook runs before anything is recorded, so a call it throws from is neither in calls nor
    // counted.
    if (before_call) {
        before_call(call);
    }
    calls.push_back(call + "(" + text + ")");
    // Counting starts at 1, so the first call of a name sees count 1, which is the default nth of
    // fail.
    const int count = ++counts_[call];
    const auto of_call = failures_.find(call);
    if (of_call == failures_.end()) {
        return false;
    }
    const auto failure = of_call->second.find(count);
    if (failure == of_call->second.end()) {
        return false;
    }
    // Only a chosen failure sets the error; every other path leaves last_error_ as it was.
    last_error_ = failure->second;
    return true;
}

HANDLE FakeWin32::make_handle()
{
    // Handle values rise from 0x100 and are never reused, even after a close, so a handle that is
    // used after its close or closed twice stays distinguishable.
    HANDLE made = handle(next_handle_++);
    open_handles.insert(made);
    flags[made] = 0;
    return made;
}

HANDLE FakeWin32::GetStdHandle(DWORD which)
{
    // The failure result is ignored, so this call always gives a handle; any value other than the
    // input and output numbers gives std_error.
    record("GetStdHandle", std::to_string(static_cast<int>(which)));
    switch (which) {
        case STD_INPUT_HANDLE:
            return std_input;
        case STD_OUTPUT_HANDLE:
            return std_output;
        default:
            return std_error;
    }
}

BOOL FakeWin32::GetHandleInformation(HANDLE h, DWORD* out)
{
    // flags[h] reads through operator[], so an unknown handle gets an entry of 0 and the call
    // succeeds with no flags.
    if (record("GetHandleInformation", name(h))) {
        return FALSE;
    }
    *out = flags[h];
    return TRUE;
}

BOOL FakeWin32::SetHandleInformation(HANDLE h, DWORD mask, DWORD value)
{
    if (record("SetHandleInformation",
               name(h) + ",mask=" + std::to_string(mask) + ",flags=" + std::to_string(value))) {
        return FALSE;
    }
    // Only bits in mask change: with flags 1, mask 3 and value 2 the result is (1 & ~3) | (2 & 3)
    // = 2.
    flags[h] = (flags[h] & ~mask) | (value & mask);
    return TRUE;
}

BOOL FakeWin32::CreatePipe(HANDLE* read_end, HANDLE* write_end, SECURITY_ATTRIBUTES* attributes,
                           DWORD size)
{
    // The attributes are recorded only as present or absent, for example
    // "CreatePipe(attributes,size=4096)".
    if (record("CreatePipe",
               std::string(attributes ? "attributes," : "") + "size=" + std::to_string(size))) {
        return FALSE;
    }
    *read_end = make_handle();
    *write_end = make_handle();
    // The read end is made first, so it has the lower value of the pair; a failed call makes no
    // handles and adds no pipe.
    pipes.emplace_back(*read_end, *write_end);
    return TRUE;
}

HWND FakeWin32::GetConsoleWindow()
{
    // Recorded but never failed; the window value is fixed.
    record("GetConsoleWindow", "");
    return reinterpret_cast<HWND>(0x77);
}

UINT FakeWin32::GetSystemDirectoryW(wchar_t* buffer, UINT size)
{
    if (record("GetSystemDirectoryW", std::to_string(size))) {
        return 0;
    }
    // A buffer that is too small gets back the length the text needs with its terminator, has
    // nothing written to it, and sets no error. On success the length excludes the terminator, so
    // the 19-character default gives 20 when the buffer is short and 19 when the text is copied.
    if (system_directory.size() + 1 > size) {
        return static_cast<UINT>(system_directory.size() + 1);
    }
    std::copy(system_directory.begin(), system_directory.end(), buffer);
    buffer[system_directory.size()] = L'\0';
    return static_cast<UINT>(system_directory.size());
}

BOOL FakeWin32::InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count,
                                                  DWORD flags_, SIZE_T* size)
{
    // *size is read only when a list is given, so a sizing call with a null list is recorded
    // without reading it.
    std::string text = list != nullptr ? "list" : "null";
    text += ",count=" + std::to_string(count) + ",flags=" + std::to_string(flags_);
    if (list != nullptr) {
        text += ",size=" + std::to_string(*size);
    }
    if (record("InitializeProcThreadAttributeList", text)) {
        return FALSE;
    }
    // Each attribute takes attribute_list_size bytes, so one attribute needs 48 and two need 96. A
    // null list or a smaller size gets the needed size back with ERROR_INSUFFICIENT_BUFFER, as the
    // two-step sizing call expects.
    const SIZE_T needed = count * attribute_list_size;
    if (list == nullptr || *size < needed) {
        *size = needed;
        last_error_ = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    // A list that is already live keeps its attribute, and the call still succeeds; the repeat is
    // only noted in misuse.
    if (!live_attribute_lists.emplace(list, AttributeList{}).second) {
        misuse.push_back("InitializeProcThreadAttributeList of a live list");
    }
    return TRUE;
}

BOOL FakeWin32::UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags_,
                                          DWORD_PTR attribute, void* value, SIZE_T size,
                                          void* previous_value, SIZE_T* return_size)
{
    char text[96];
    std::snprintf(text, sizeof text, "flags=%lu,attribute=0x%llx,size=%llu%s%s",
                  static_cast<unsigned long>(flags_), static_cast<unsigned long long>(attribute),
                  static_cast<unsigned long long>(size), previous_value ? ",previous" : "",
                  return_size ? ",return_size" : "");
    // Only the flags, the attribute number, the size and which optional pointers were given are
    // recorded; the value pointer is not.
    if (record("UpdateProcThreadAttribute", text)) {
        return FALSE;
    }
    const auto found = live_attribute_lists.find(list);
    if (found == live_attribute_lists.end()) {
        misuse.push_back("UpdateProcThreadAttribute of a list that is not live");
        last_error_ = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // Each update replaces the list's one attribute, so CreateProcessW sees only the last
    // attribute set. Only the address of the value is kept, not its bytes.
    found->second = AttributeList{attribute, value, size};
    return TRUE;
}

void FakeWin32::DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list)
{
    record("DeleteProcThreadAttributeList", "");
    // The record comes first, so even a delete of an unknown list appears in calls.
    if (live_attribute_lists.erase(list) == 0) {
        misuse.push_back("DeleteProcThreadAttributeList of a list that is not live");
    }
}

BOOL FakeWin32::CreateProcessW(const wchar_t* application, wchar_t* command_line,
                               SECURITY_ATTRIBUTES* process_attributes,
                               SECURITY_ATTRIBUTES* thread_attributes, BOOL inherit_handles,
                               DWORD creation_flags, void* environment,
                               const wchar_t* current_directory, STARTUPINFOW* startup_info,
                               PROCESS_INFORMATION* process_information)
{
    // The request is filled and stored before record, so a call made to fail still leaves
    // process_request for the test to inspect.
    ProcessRequest request;
    if (application != nullptr) {
        request.application = application;
    }
    request.command_line = command_line != nullptr ? command_line : L"";
    request.process_attributes = process_attributes != nullptr;
    request.thread_attributes = thread_attributes != nullptr;
    request.inherit_handles = inherit_handles;
    request.creation_flags = creation_flags;
    request.environment = environment != nullptr;
    if (current_directory != nullptr) {
        request.current_directory = current_directory;
    }
    // startup_info must be non-null. Only its STARTUPINFOW part is copied, so the extended
    // record's list pointer is read from startup_info itself.
    request.startup = *startup_info;
    // The record is read as extended only with both the flag and a cb that covers STARTUPINFOEXW;
    // otherwise attribute_list_live stays false and inherited_handles stays absent.
    if ((creation_flags & EXTENDED_STARTUPINFO_PRESENT) != 0 &&
        startup_info->cb >= sizeof(STARTUPINFOEXW)) {
        const auto* extended = reinterpret_cast<const STARTUPINFOEXW*>(startup_info);
        const auto found = live_attribute_lists.find(extended->lpAttributeList);
        request.attribute_list_live = found != live_attribute_lists.end();
        if (request.attribute_list_live &&
            found->second.attribute == PROC_THREAD_ATTRIBUTE_HANDLE_LIST) {
            // Read now, through the address the list was given: the value
            // must still be there when the process is created.
            const auto* first = static_cast<const HANDLE*>(found->second.value);
            // The handle count is the byte size divided by the size of a handle: where handles are
            // 8 bytes, 16 bytes make two handles.
            request.inherited_handles.emplace(first, first + found->second.size / sizeof(HANDLE));
        }
    }
    process_request = request;
    if (record("CreateProcessW", "")) {
        return FALSE;
    }
    // The process and thread handles are made open, so a test can check that both are later
    // closed; the ids are fixed.
    created_process = make_handle();
    created_thread = make_handle();
    process_information->hProcess = created_process;
    process_information->hThread = created_thread;
    process_information->dwProcessId = 1234;
    process_information->dwThreadId = 5678;
    return TRUE;
}

BOOL FakeWin32::CloseHandle(HANDLE h)
{
    // The handle is erased and listed in closed even when the call is chosen to fail, so a failed
    // close still counts as a close; a second close of the same handle lands in misuse.
    const bool failing = record("CloseHandle", name(h));
    if (open_handles.erase(h) == 0) {
        misuse.push_back("CloseHandle of a handle that is not open: " + name(h));
    }
    closed.push_back(h);
    return failing ? FALSE : TRUE;
}

DWORD FakeWin32::GetLastError()
{
    // Reading the error is itself recorded, so call sequences in tests include it.
    record("GetLastError", "");
    return last_error_;
}

DWORD FakeWin32::FormatMessageW(DWORD flags_, const void* source, DWORD message_id,
                                DWORD language_id, wchar_t* buffer, DWORD size, va_list* arguments)
{
    char text[128];
    std::snprintf(text, sizeof text, "flags=0x%lx,%s,id=%lu,lang=%lu,size=%lu%s",
                  static_cast<unsigned long>(flags_), source ? "source" : "nosource",
                  static_cast<unsigned long>(message_id), static_cast<unsigned long>(language_id),
                  static_cast<unsigned long>(size), arguments ? ",arguments" : "");
    if (record("FormatMessageW", text)) {
        return 0;
    }
    const auto found = system_texts.find(message_id);
    // The text is copied only when there is room for its terminator: the default text for 2 is 17
    // characters, so it needs a size of at least 18 and then returns 17. A missing number and a
    // short buffer set different errors.
    if (found == system_texts.end() || found->second.size() + 1 > size) {
        last_error_ = found == system_texts.end() ? 317 : ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::copy(found->second.begin(), found->second.end(), buffer);
    buffer[found->second.size()] = L'\0';
    return static_cast<DWORD>(found->second.size());
}

int FakeWin32::WideCharToMultiByte(UINT code_page, DWORD flags_, const wchar_t* text, int length,
                                   char* buffer, int size, const char* default_char,
                                   BOOL* used_default_char)
{
    if (record("WideCharToMultiByte", std::to_string(code_page) +
                                          ",flags=" + std::to_string(flags_) +
                                          ",size=" + std::to_string(size))) {
        return 0;
    }
    // Passes through to the system, so conversion results are the platform's own; only the chosen
    // failure is fake.
    return ::WideCharToMultiByte(code_page, flags_, text, length, buffer, size, default_char,
                                 used_default_char);
}

int FakeWin32::MultiByteToWideChar(UINT code_page, DWORD flags_, const char* text, int length,
                                   wchar_t* buffer, int size)
{
    if (record("MultiByteToWideChar", std::to_string(code_page))) {
        return 0;
    }
    return ::MultiByteToWideChar(code_page, flags_, text, length, buffer, size);
}

BOOL FakeWin32::WriteFile(HANDLE h, const void* data, DWORD size, DWORD* written,
                          OVERLAPPED* overlapped)
{
    const bool failing = record(
        "WriteFile", name(h) + ",size=" + std::to_string(size) + (overlapped ? ",overlapped" : ""));
    *written = 0;
    // A write to an invalid handle is still recorded, but nothing is written.
    if (failing || h == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    DWORD count = size;
    // Each scripted result serves one call. nullopt fails with nothing written, a number is
    // clamped to size (10 for a 3-byte write gives 3), and 0 succeeds with nothing written.
    if (!write_results.empty()) {
        const std::optional<DWORD> result = write_results.front();
        write_results.pop_front();
        if (!result) {
            return FALSE;
        }
        count = std::min(*result, size);
    }
    // this-> is needed because the parameter named written hides the member map.
    this->written[h].append(static_cast<const char*>(data), count);
    *written = count;
    return TRUE;
}

HMODULE FakeWin32::GetModuleHandleW(const wchar_t* module_name)
{
    // Records only whether a name was given; the module handle is fixed.
    record("GetModuleHandleW", module_name ? "name" : "null");
    return reinterpret_cast<HMODULE>(0x400000);
}

DWORD FakeWin32::GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size)
{
    if (record("GetModuleFileNameW",
               name(reinterpret_cast<HANDLE>(module)) + ",size=" + std::to_string(size))) {
        return 0;
    }
    // As the system does: a path that does not fit is cut to the buffer,
    // terminator included, and the result is the buffer's size.
    if (module_path.size() + 1 > size) {
        // With the 16-character default path and a size of 10, nine characters and a terminator
        // are copied and 10 is returned. A size equal to the path length also counts as too small.
        std::copy_n(module_path.begin(), size - 1, buffer);
        buffer[size - 1] = L'\0';
        last_error_ = ERROR_INSUFFICIENT_BUFFER;
        return size;
    }
    std::copy(module_path.begin(), module_path.end(), buffer);
    buffer[module_path.size()] = L'\0';
    return static_cast<DWORD>(module_path.size());
}

std::string narrow(std::wstring_view text)
{
    // Converts through the system directly rather than through the fake, so narrowing is never
    // recorded in calls.
    return test_text::to_utf8(text);
}

}  // namespace launcher::testing
