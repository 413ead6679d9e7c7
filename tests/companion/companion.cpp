// A stand-in for the companion application, used by the end-to-end tests and
// the demonstration script. Started as "kelvane.exe", it writes down what it
// was given (current directory, standard handles, environment, command line)
// and then stays up until it is released, so that a test can see it outlive
// the launcher. Copied as "cmd.exe" it plays a planted interpreter instead:
// it only notes that it ran, so that a test can prove it was not started.
// Built a second time as the stranger (KELVANE_STRANGER defined), it is a
// kelvane.exe that stands where the launcher must not look, in a folder of
// PATH or the caller's current directory: it behaves as the companion but
// writes its record elsewhere, so that a test sees it even next to a
// companion that rightly came up.
//
// Environment it reads:
//   KELVANE_TEST_RECORD          where the record goes (default: kelvane-record.txt
//                                in the current directory)
//   KELVANE_TEST_STRANGER_RECORD where the stranger's record goes (default:
//                                stranger-record.txt in the current directory)
//   KELVANE_TEST_RELEASE         a file whose appearance releases it (default: none,
//                                it ends at once)
//   KELVANE_TEST_PLANTED_RECORD  where the planted interpreter notes that it ran
//                                (default: planted-cmd-record.txt in the current
//                                directory)
//   KELVANE_TEST_MARK            copied into the record, to show the environment
//                                came through

#include <windows.h>

#include "win_text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace {

// Long enough for a slow Wine start-up, short enough that a forgotten
// companion does not outlive its test by much.
constexpr DWORD release_timeout_ms = 30'000;
constexpr DWORD poll_interval_ms = 20;

#ifdef KELVANE_STRANGER
constexpr std::wstring_view companion_role = L"stranger";
constexpr const wchar_t* record_variable = L"KELVANE_TEST_STRANGER_RECORD";
constexpr const wchar_t* default_record = L"stranger-record.txt";
#else
constexpr std::wstring_view companion_role = L"companion";
constexpr const wchar_t* record_variable = L"KELVANE_TEST_RECORD";
constexpr const wchar_t* default_record = L"kelvane-record.txt";
#endif

[[nodiscard]] std::optional<std::wstring> environment(const wchar_t* name)
{
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::wstring{};
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.assign(length, L'\0');
    }
}

[[nodiscard]] std::wstring current_directory()
{
    const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(needed, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(needed, directory.data());
    directory.resize(length < needed ? length : 0);
    return directory;
}

[[nodiscard]] std::wstring file_name_of(std::wstring_view path)
{
    const std::size_t last = path.find_last_of(L"\\/");
    return std::wstring(last == std::wstring_view::npos ? path : path.substr(last + 1));
}

[[nodiscard]] bool same_text_ignoring_case(std::wstring_view a, std::wstring_view b)
{
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

[[nodiscard]] std::wstring handle_type(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr) {
        return L"none";
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return L"invalid";
    }
    ::SetLastError(ERROR_SUCCESS);
    switch (::GetFileType(handle)) {
        case FILE_TYPE_PIPE:
            return L"pipe";
        case FILE_TYPE_DISK:
            return L"disk";
        case FILE_TYPE_CHAR:
            return L"char";
        default:
            return ::GetLastError() == ERROR_SUCCESS ? L"unknown" : L"invalid";
    }
}

// A reader polls for the record; it must never see half of one, so the text
// goes to a side file that is then moved into place in one step.
[[nodiscard]] bool write_atomically(const std::wstring& path, std::wstring_view text)
{
    const std::wstring side = path + L".partial";
    const HANDLE file = ::CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::string bytes = test_text::to_utf8(text);
    DWORD written = 0;
    const BOOL wrote =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    if (wrote == FALSE || written != bytes.size()) {
        ::DeleteFileW(side.c_str());
        return false;
    }
    return ::MoveFileExW(side.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

void add_line(std::wstring& record, std::wstring_view key, std::wstring_view value)
{
    record += key;
    record += L'=';
    record += value;
    record += L'\n';
}

[[nodiscard]] std::wstring describe_self(std::wstring_view role)
{
    std::wstring record;
    add_line(record, L"role", role);
    add_line(record, L"cwd", current_directory());
    add_line(record, L"stdin", handle_type(STD_INPUT_HANDLE));
    add_line(record, L"stdout", handle_type(STD_OUTPUT_HANDLE));
    add_line(record, L"stderr", handle_type(STD_ERROR_HANDLE));
    // An unset mark leaves its line out, so that it differs from an empty one.
    if (const std::optional<std::wstring> mark = environment(L"KELVANE_TEST_MARK")) {
        add_line(record, L"mark", *mark);
    }
    add_line(record, L"cmdline", ::GetCommandLineW());
    add_line(record, L"module", test_text::module_path());
    add_line(record, L"pid", std::to_wstring(::GetCurrentProcessId()));
    return record;
}

// Waits, bounded, for the release file to appear; returns whether it did.
[[nodiscard]] bool wait_for_release(const std::wstring& release)
{
    const ULONGLONG deadline = ::GetTickCount64() + release_timeout_ms;
    while (::GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (::GetTickCount64() >= deadline) {
            return false;
        }
        ::Sleep(poll_interval_ms);
    }
    return true;
}

// Once the launcher has ended nobody reads the standard output pipe, so a
// write must fail; one that succeeds means someone still holds the reading end.
[[nodiscard]] std::wstring write_to_standard_output()
{
    const char byte = 'x';
    DWORD written = 0;
    if (::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &byte, 1, &written, nullptr) != FALSE) {
        return L"written";
    }
    return L"failed " + std::to_wstring(::GetLastError());
}

int run_as_planted_interpreter()
{
    const std::wstring path =
        environment(L"KELVANE_TEST_PLANTED_RECORD").value_or(L"planted-cmd-record.txt");
    return write_atomically(path, describe_self(L"planted-cmd")) ? 0 : 2;
}

int run_as_companion()
{
    const std::wstring path = environment(record_variable).value_or(default_record);
    if (!write_atomically(path, describe_self(companion_role))) {
        return 2;
    }
    const std::optional<std::wstring> release = environment(L"KELVANE_TEST_RELEASE");
    if (!release || release->empty()) {
        return 0;
    }
    if (!wait_for_release(*release)) {
        return 3;
    }
    std::wstring after;
    add_line(after, L"stdout-after-release", write_to_standard_output());
    return write_atomically(path + L".after", after) ? 0 : 2;
}

}  // namespace

int main()
{
    if (same_text_ignoring_case(file_name_of(test_text::module_path()), L"cmd.exe")) {
        return run_as_planted_interpreter();
    }
    return run_as_companion();
}
