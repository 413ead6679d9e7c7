/*
 * Supplies what the end-to-end tests stand on: file calls in the long-path form, a polling pipe
 * drain, a bounded start of a program with chosen standard handles, and the parsing of the
 * key=value records that companions write. A fixture's launch numbers each start, points four
 * environment variables at that start's files under its records folder, runs the launcher from the
 * caller's folder, and then waits for a record. Each record that carries a pid becomes a
 * RunningCompanion in the fixture's deque; when that object goes, it writes the release file,
 * waits, and terminates the process only if it did not end. Every wait here compares the tick
 * count with a deadline and sleeps between polls.
 */
#include "e2e_support.hpp"

#include "win_text.hpp"

#include <array>
#include <atomic>
#include <utility>

namespace e2e {
namespace {

// Bounds the wait for the launcher and, once it has been terminated, the second wait for it to go.
constexpr DWORD program_timeout_ms = 30'000;
// Wine needs a while to bring up the interpreter and the companion.
constexpr DWORD record_timeout_ms = 20'000;
constexpr DWORD companion_exit_timeout_ms = 10'000;
// removal_timeout_ms bounds all of remove_tree's retries, taken 100 ms apart; poll_interval_ms is
// the sleep shared by the drain and the record wait.
constexpr DWORD removal_timeout_ms = 10'000;
constexpr DWORD poll_interval_ms = 20;
// A pipe big enough that the launcher's report, or anything else it might
// write by mistake, never waits for the reader.
constexpr DWORD caller_pipe_size = 64 * 1024;

// File calls take the \\?\ form so that the long-path tests can make and
// remove their folders; the launcher itself never sees this form.
[[nodiscard]] std::wstring extended(const std::wstring& path)
{
    // A path that already begins with two backslashes, such as a UNC path or one already extended,
    // is left as it is; C:\x becomes \\?\C:\x.
    if (path.starts_with(L"\\\\")) {
        return path;
    }
    return L"\\\\?\\" + path;
}

[[nodiscard]] HANDLE open_inheritable(const std::wstring& path, DWORD access, DWORD disposition)
{
    // Inheritable, so CreateProcessW with inheritance on hands it to the child; the share flags
    // let the same file be opened again while it is held.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Removes what `path` holds and then `path` itself; returns whether it is gone.
bool remove_once(const std::wstring& path)
{
    const std::wstring long_path = extended(path);
    const DWORD attributes = ::GetFileAttributesW(long_path.c_str());
    // Any path whose attributes cannot be read counts as gone, not only a missing one.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // The attributes are reset first because DeleteFileW refuses a read-only file.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetFileAttributesW(long_path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return ::DeleteFileW(long_path.c_str()) != FALSE;
    }
    bool all_gone = true;
    // remove_once is called before the && test, so a failed entry does not stop the rest; the
    // folder itself is tried only when every entry went, and the caller retries later.
    for (const std::wstring& name : folder_entries(path)) {
        all_gone = remove_once(path + L"\\" + name) && all_gone;
    }
    return all_gone && ::RemoveDirectoryW(long_path.c_str()) != FALSE;
}

[[nodiscard]] std::optional<std::wstring> system_text(DWORD error)
{
    std::array<wchar_t, 256> buffer{};
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                         0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    // A length of 0 means FormatMessageW failed, for instance on a text too long for 256
    // characters, and the report then gives the number alone.
    if (length == 0) {
        return std::nullopt;
    }
    return std::wstring(buffer.data(), length);
}

// How a report shortens the system's text: a final line feed, then a
// carriage return, then a full stop, each at most once, and only from a text
// of more than three characters.
[[nodiscard]] std::wstring trimmed(std::wstring text)
{
    // The order matters: "Done.\r\n" loses \n, then \r, then the full stop and becomes "Done"; a
    // text ending only in "." loses just the dot.
    if (text.size() > 3) {
        for (const wchar_t ending : {L'\n', L'\r', L'.'}) {
            if (!text.empty() && text.back() == ending) {
                text.pop_back();
            }
        }
    }
    return text;
}

}  // namespace

std::wstring from_utf8(std::string_view bytes)
{
    return test_text::from_utf8(bytes);
}

std::optional<std::wstring> environment_value(const wchar_t* name)
{
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    // The sizing call returns the length including the terminator, and 0 is taken as unset.
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
    // The second call returns the length without the terminator, so "ab" gives needed 3 and length
    // 2 and is cut to 2; if the variable grew between the calls, length is not below needed and
    // the value becomes empty.
    value.resize(length < needed ? length : 0);
    return value;
}

std::wstring build_output_folder()
{
    const std::wstring path = test_text::module_path();
    // The module's path up to its last backslash.
    return path.substr(0, path.find_last_of(L'\\'));
}

ScratchFolder::ScratchFolder()
{
    // Shared by every scratch folder in this process, so names run kelvane-e2e-<pid>-0, -1, and so
    // on.
    static std::atomic<unsigned> made{0};
    std::array<wchar_t, MAX_PATH + 1> temp{};
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    std::wstring base(temp.data(), length);
    // GetTempPathW's trailing backslash is dropped; if the call fails, length is 0 and base is
    // empty.
    if (!base.empty() && base.back() == L'\\') {
        base.pop_back();
    }
    for (;;) {
        path_ = base + L"\\kelvane-e2e-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(made++);
        // Only an existing name makes it try the next number; any other failure also ends the
        // loop, with path_ naming a folder that was not made.
        if (::CreateDirectoryW(path_.c_str(), nullptr) != FALSE ||
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return;
        }
    }
}

ScratchFolder::~ScratchFolder()
{
    remove_tree(path_);
}

bool make_folder(const std::wstring& path)
{
    // Makes one level only, so the parent must exist.
    return ::CreateDirectoryW(extended(path).c_str(), nullptr) != FALSE;
}

bool copy_file(const std::wstring& from, const std::wstring& to)
{
    // TRUE makes the copy fail when the target exists, so it never overwrites.
    return ::CopyFileW(extended(from).c_str(), extended(to).c_str(), TRUE) != FALSE;
}

bool write_file(const std::wstring& path, std::string_view bytes)
{
    // No sharing while it writes, and CREATE_ALWAYS empties an existing file.
    const Handle file(::CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // A short write counts as a failure.
    return file.valid() &&
           ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) != FALSE &&
           written == bytes.size();
}

bool file_exists(const std::wstring& path)
{
    return ::GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> read_file(const std::wstring& path)
{
    // Every share flag, so a file that a running program still holds open can be read.
    const Handle file(::CreateFileW(extended(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 4096> chunk{};
    DWORD got = 0;
    // Stops at a zero-byte read, which is end of file, or at a failed read, keeping what came
    // before.
    while (::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) !=
               FALSE &&
           got > 0) {
        bytes.append(chunk.data(), got);
    }
    return bytes;
}

std::vector<std::wstring> folder_entries(const std::wstring& path)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    // A folder that cannot be searched gives an empty list.
    const HANDLE search = ::FindFirstFileW((extended(path) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.emplace_back(name);
        }
    } while (::FindNextFileW(search, &found) != FALSE);
    ::FindClose(search);
    return names;
}

std::optional<CallerPipe> make_caller_pipe()
{
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    // Neither end is inheritable at first; only the write end is made so below, so the read end
    // never reaches a started program.
    if (::CreatePipe(&read_end, &write_end, nullptr, caller_pipe_size) == FALSE) {
        return std::nullopt;
    }
    // Wrapped before the next call, so both ends are closed if it fails.
    CallerPipe pipe{Handle(read_end), Handle(write_end)};
    if (::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == FALSE) {
        return std::nullopt;
    }
    return pipe;
}

Drained drain_until_end_of_file(HANDLE read_end, DWORD timeout_ms)
{
    Drained drained;
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    for (;;) {
        DWORD available = 0;
        // ERROR_BROKEN_PIPE sets end_of_file; any other failure returns with it false.
        if (::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) == FALSE) {
            // Broken: every writing end is closed and nothing is left to read.
            drained.end_of_file = ::GetLastError() == ERROR_BROKEN_PIPE;
            return drained;
        }
        if (available > 0) {
            // No more than is there, so the read returns at once.
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (::ReadFile(read_end, chunk.data(), available, &got, nullptr) == FALSE) {
                drained.end_of_file = ::GetLastError() == ERROR_BROKEN_PIPE;
                return drained;
            }
            drained.bytes.append(chunk.data(), got);
            // Peeks again at once, without sleeping, while data keeps coming.
            continue;
        }
        // Checked only when nothing is waiting, so an empty pipe past the bound returns with
        // end_of_file false.
        if (::GetTickCount64() >= deadline) {
            return drained;
        }
        ::Sleep(poll_interval_ms);
    }
}

void remove_tree(const std::wstring& path)
{
    const ULONGLONG deadline = ::GetTickCount64() + removal_timeout_ms;
    // Gives up silently once the bound passes, leaving whatever could not be removed.
    while (!remove_once(path) && ::GetTickCount64() < deadline) {
        ::Sleep(100);
    }
}

Finished run_program(const std::wstring& program, std::wstring_view arguments,
                     const std::wstring& caller_folder, const std::wstring& output_stem,
                     Streams streams)
{
    const std::wstring output_path = output_stem + L".out";
    const std::wstring error_path = output_stem + L".err";
    // An output handle that is not valid in streams means standard output goes to the .out file.
    const bool output_to_file = !streams.output.valid();
    Handle input(open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    Handle output = output_to_file
                        ? Handle(open_inheritable(output_path, GENERIC_WRITE, CREATE_ALWAYS))
                        : std::move(streams.output);
    // read_only_file breaks out of the switch to the code after it; the other cases return
    // directly.
    const auto error_end = [&]() -> HANDLE {
        switch (streams.error) {
            case ErrorHandle::file:
                return open_inheritable(error_path, GENERIC_WRITE, CREATE_ALWAYS);
            case ErrorHandle::invalid:
                return INVALID_HANDLE_VALUE;
            case ErrorHandle::null:
                return nullptr;
            case ErrorHandle::read_only_file:
                break;
        }
        // Exists and is empty, but the launcher gets only the right to read it.
        return write_file(error_path, {})
                   ? open_inheritable(error_path, GENERIC_READ, OPEN_EXISTING)
                   : INVALID_HANDLE_VALUE;
    };
    Handle error(error_end());

    // The program is quoted so that a path with spaces stays one word; the arguments follow after
    // one space, as given.
    std::wstring command_line = L"\"" + program + L"\"";
    if (!arguments.empty()) {
        command_line += L' ';
        command_line += arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = error.get();
    PROCESS_INFORMATION created{};
    Finished finished;
    // Inheritance on hands over every inheritable handle of this process, which is how
    // streams.inherited reaches the child without being one of its standard handles.
    finished.started =
        ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         caller_folder.c_str(), &startup, &created) != FALSE;
    if (!finished.started) {
        finished.start_error = ::GetLastError();
        return finished;
    }
    const Handle process(created.hProcess);
    const Handle thread(created.hThread);
    // Our copies close right after the start, so only the child and whatever it hands them on to
    // still hold the write ends; while we held one, a drain could never see end of file.
    input.reset();
    output.reset();
    error.reset();
    streams.inherited.reset();
    // On timeout the program is terminated and ended stays false, with exit_code left at 0.
    if (::WaitForSingleObject(process.get(), program_timeout_ms) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 0xDEAD);
        ::WaitForSingleObject(process.get(), program_timeout_ms);
    } else {
        finished.ended = ::GetExitCodeProcess(process.get(), &finished.exit_code) != FALSE;
    }
    if (output_to_file) {
        // A missing file gives a marker text, so it is never mistaken for empty output.
        finished.standard_output = read_file(output_path).value_or("<no output file>");
    }
    // With an invalid or null error handle no file was made, and this reads as empty.
    finished.standard_error = read_file(error_path).value_or("");
    return finished;
}

std::optional<Record> read_record(const std::wstring& path)
{
    const std::optional<std::string> bytes = read_file(path);
    if (!bytes) {
        return std::nullopt;
    }
    Record record;
    const std::wstring text = from_utf8(*bytes);
    std::size_t start = 0;
    // Splits on \n, skipping lines with no '='; the key ends at the first '=', so "a=b=c" gives a
    // -> b=c, a duplicate key keeps its first value, and a \r before the line feed stays in the
    // value. A file that exists but is empty still gives an empty record.
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        const std::wstring_view line = std::wstring_view(text).substr(start, end - start);
        if (const std::size_t equals = line.find(L'='); equals != std::wstring_view::npos) {
            record.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
        start = end + 1;
    }
    return record;
}

std::optional<Record> wait_for_record(const std::wstring& path, const std::wstring& give_up_path,
                                      DWORD timeout_ms)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    for (;;) {
        // The record is looked for before the give-up file, so a record that appears together with
        // that file is still returned.
        if (std::optional<Record> record = read_record(path)) {
            return record;
        }
        if (file_exists(give_up_path) || ::GetTickCount64() >= deadline) {
            return std::nullopt;
        }
        ::Sleep(poll_interval_ms);
    }
}

// Null when the process cannot be opened, for example because it has already gone, which found()
// reports.
RunningCompanion::RunningCompanion(DWORD process_id, std::wstring release_path)
    : process_(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                             FALSE, process_id)),
      release_path_(std::move(release_path))
{
}

// The moved-from object is left null, so its destructor does nothing.
RunningCompanion::RunningCompanion(RunningCompanion&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      release_path_(std::move(other.release_path_))
{
}

RunningCompanion::~RunningCompanion()
{
    if (process_ == nullptr) {
        return;
    }
    // Releasing comes first; termination follows only when the process did not end within the
    // bound.
    if (!release()) {
        ::TerminateProcess(process_, 0xDEAD);
        ::WaitForSingleObject(process_, companion_exit_timeout_ms);
    }
    ::CloseHandle(process_);
}

bool RunningCompanion::running() const
{
    // A zero wait that times out means the process has not ended.
    return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool RunningCompanion::release()
{
    if (process_ == nullptr) {
        return false;
    }
    // The release file is written once; a second release only waits again, and a failed write just
    // leaves the wait to time out.
    if (!file_exists(release_path_)) {
        static_cast<void>(write_file(release_path_, "release"));
    }
    return ::WaitForSingleObject(process_, companion_exit_timeout_ms) == WAIT_OBJECT_0;
}

std::string to_cp936(std::wstring_view text)
{
    // An empty text returns early, since WideCharToMultiByte fails on a length of 0.
    if (text.empty()) {
        return {};
    }
    // No best fit: a character that code page 936 lacks becomes "?".
    constexpr UINT cp936 = 936;
    // The first call measures and the second fills a string of that size.
    const int size = ::WideCharToMultiByte(cp936, WC_NO_BEST_FIT_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0, "?", nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(cp936, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                          bytes.data(), size, "?", nullptr);
    return bytes;
}

bool interpreter_present()
{
    std::array<wchar_t, MAX_PATH + 1> system{};
    const UINT length = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    // True only when cmd.exe exists in the system directory.
    return length > 0 && file_exists(std::wstring(system.data(), length) + L"\\cmd.exe");
}

std::string expected_start_failure_report(std::wstring_view folder, DWORD error)
{
    std::wstring inner = L"CreateProcess";
    if (const std::optional<std::wstring> text = system_text(error)) {
        // The error is cast to int, so a number above INT_MAX prints as negative, and
        // reported_error then finds no digits in it.
        inner += L" error=" + std::to_wstring(static_cast<int>(error)) + L", " + trimmed(*text);
    } else {
        inner += L" failed, error=" + std::to_wstring(static_cast<int>(error));
    }
    // Two lines of the outer failure, then the cause, each ending in \r\n and all converted to
    // code page 936.
    std::wstring report = L"InputOutputFailure: Cannot run program \"cmd.exe\" (in directory \"";
    report += folder;
    report += L"\"): " + inner + L"\r\n";
    report += L"\tat InterpreterStart.start\r\n";
    report += L"\tat StartM.main\r\n";
    report += L"Caused by: InputOutputFailure: " + inner + L"\r\n";
    report += L"\tat InterpreterStart.createProcess\r\n";
    report += L"\t... 2 more\r\n";
    return to_cp936(report);
}

std::optional<DWORD> reported_error(std::string_view report)
{
    constexpr std::string_view lead = "CreateProcess error=";
    const std::size_t at = report.find(lead);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    DWORD number = 0;
    std::size_t i = at + lead.size();
    const std::size_t first_digit = i;
    // Reads only the digits that follow the first occurrence of the lead, and a number too big for
    // a DWORD wraps; when no digit follows, the result is nullopt.
    for (; i < report.size() && report[i] >= '0' && report[i] <= '9'; ++i) {
        number = number * 10 + static_cast<DWORD>(report[i] - '0');
    }
    if (i == first_digit) {
        return std::nullopt;
    }
    return number;
}

// The old value is read before the new one is set, so the destructor can put it back, or remove
// the variable when it was unset; name_ is kept as a pointer and must outlive the object.
EnvironmentVariable::EnvironmentVariable(const wchar_t* name, const std::wstring& value)
    : name_(name), previous_(environment_value(name))
{
    ::SetEnvironmentVariableW(name_, value.c_str());
}

EnvironmentVariable::~EnvironmentVariable()
{
    ::SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr);
}

void LauncherFixture::SetUp()
{
    // Both folders go inside the scratch folder, which its constructor has already made.
    ASSERT_TRUE(make_folder(caller_)) << "cannot make the caller's folder";
    ASSERT_TRUE(make_folder(records_)) << "cannot make the records folder";
}

std::wstring LauncherFixture::install(std::wstring_view name, bool with_companion)
{
    const std::wstring folder = scratch() + L"\\" + std::wstring(name);
    const std::wstring built = build_output_folder();
    // EXPECT rather than ASSERT, so a failure is reported and the folder is still returned.
    EXPECT_TRUE(make_folder(folder)) << "cannot make the launcher's folder";
    EXPECT_TRUE(copy_file(built + L"\\launcher.exe", folder + L"\\launcher.exe"));
    if (with_companion) {
        EXPECT_TRUE(copy_file(built + L"\\test_companion.exe", folder + L"\\kelvane.exe"));
    }
    return folder;
}

void LauncherFixture::plant_interpreter(const std::wstring& folder)
{
    EXPECT_TRUE(copy_file(build_output_folder() + L"\\test_companion.exe", folder + L"\\cmd.exe"));
}

void LauncherFixture::plant_stranger(const std::wstring& folder)
{
    EXPECT_TRUE(
        copy_file(build_output_folder() + L"\\stranger_companion.exe", folder + L"\\kelvane.exe"));
}

Start LauncherFixture::start(const std::wstring& folder, std::wstring_view arguments,
                             ErrorHandle error_handle, bool expect_companion)
{
    Streams streams;
    streams.error = error_handle;
    return launch(folder, arguments, std::move(streams), expect_companion);
}

Start LauncherFixture::start(const std::wstring& folder, Streams streams)
{
    return launch(folder, {}, std::move(streams), true);
}

Start LauncherFixture::launch(const std::wstring& folder, std::wstring_view arguments,
                              Streams streams, bool expect_companion)
{
    // Each start gets its own stem, records\1, records\2 and so on, so the files of one start
    // never mix with those of another.
    const std::wstring stem = records_ + L"\\" + std::to_wstring(++starts_);
    Start run;
    run.record_path = stem + L".record";
    run.stranger_record_path = stem + L".stranger";
    run.planted_record_path = stem + L".planted";
    run.release_path = stem + L".release";
    // The launcher inherits these variables; they stay set through the record wait and are put
    // back when launch returns.
    const EnvironmentVariable record_variable(L"KELVANE_TEST_RECORD", run.record_path);
    const EnvironmentVariable stranger_variable(L"KELVANE_TEST_STRANGER_RECORD",
                                                run.stranger_record_path);
    const EnvironmentVariable release_variable(L"KELVANE_TEST_RELEASE", run.release_path);
    const EnvironmentVariable planted_variable(L"KELVANE_TEST_PLANTED_RECORD",
                                               run.planted_record_path);

    // Taken before the launcher starts, so came_up_ms includes the launcher's own run.
    const ULONGLONG began = ::GetTickCount64();
    run.launcher =
        run_program(folder + L"\\launcher.exe", arguments, caller_, stem, std::move(streams));
    // No record is awaited when the launcher was killed or no companion is expected.
    if (expect_companion && run.launcher.ended) {
        const std::size_t known = companions_.size();
        run.record = await_record(run, run.record_path, record_timeout_ms);
        if (run.record) {
            run.came_up_ms = ::GetTickCount64() - began;
        }
        // await_record adds one companion per record with a pid; deque's emplace_back keeps
        // earlier elements where they are, so this pointer stays valid.
        if (companions_.size() > known) {
            run.companion = &companions_.back();
        }
    }
    // Checked after any wait, so a planted interpreter that cut the wait short is seen.
    run.planted_interpreter_ran = file_exists(run.planted_record_path);
    return run;
}

std::optional<Record> LauncherFixture::await_record(const Start& run, const std::wstring& path,
                                                    DWORD timeout_ms)
{
    std::optional<Record> record = wait_for_record(path, run.planted_record_path, timeout_ms);
    // Any record with a pid, including a stranger's, is kept so that its writer is released after
    // the test; std::stoul throws when the pid is not a number.
    if (record && record->contains(L"pid")) {
        companions_.emplace_back(static_cast<DWORD>(std::stoul(record->at(L"pid"))),
                                 run.release_path);
    }
    return record;
}

}  // namespace e2e
