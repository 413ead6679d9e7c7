#pragma once

// What the end-to-end tests need around the real launcher: scratch folders,
// starting a program with chosen standard handles and a bounded wait, and
// reading the record that the test companion leaves.

#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

[[nodiscard]] std::wstring from_utf8(std::string_view bytes);

// A variable of this process's environment; absent when it is not set.
[[nodiscard]] std::optional<std::wstring> environment_value(const wchar_t* name);

// The folder that holds this test program, and with it the launcher and the
// test companion that the build puts beside it.
[[nodiscard]] std::wstring build_output_folder();

// A new folder under the temporary folder, removed with all it holds when the
// object goes (retrying a while, since an ending process may still hold it).
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    [[nodiscard]] const std::wstring& path() const noexcept { return path_; }

private:
    std::wstring path_;
};

// A kernel handle, closed when the object goes.
class Handle {
public:
    Handle() noexcept = default;
    explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    [[nodiscard]] HANDLE get() const noexcept { return handle_; }
    [[nodiscard]] bool valid() const noexcept
    {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    void reset() noexcept
    {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// An anonymous pipe as a caller that captures a program's output makes it:
// the writing end can be inherited, the reading end stays with the caller.
struct CallerPipe {
    Handle read_end;
    Handle write_end;
};

[[nodiscard]] std::optional<CallerPipe> make_caller_pipe();

// What a pipe gave until every writing end was closed, or until the bound.
struct Drained {
    bool end_of_file = false;
    std::string bytes;
};

// Reads what arrives on `read_end` until every writing end has been closed,
// for at most `timeout_ms`. It polls and reads only what is already there, so
// a writing end that someone keeps open cannot block it.
[[nodiscard]] Drained drain_until_end_of_file(HANDLE read_end, DWORD timeout_ms);

// File operations that also work beyond MAX_PATH. Each returns whether it did.
[[nodiscard]] bool make_folder(const std::wstring& path);
[[nodiscard]] bool copy_file(const std::wstring& from, const std::wstring& to);
[[nodiscard]] bool write_file(const std::wstring& path, std::string_view bytes);
[[nodiscard]] bool file_exists(const std::wstring& path);
[[nodiscard]] std::optional<std::string> read_file(const std::wstring& path);
void remove_tree(const std::wstring& path);
// The names in a folder, "." and ".." left out; empty when it cannot be read.
[[nodiscard]] std::vector<std::wstring> folder_entries(const std::wstring& path);

// What the launcher's standard error is when it starts.
enum class ErrorHandle {
    file,            // a new file, read back afterwards
    invalid,         // INVALID_HANDLE_VALUE
    null,            // no handle at all
    read_only_file,  // a file it may not write
};

// The handles a program is started with besides standard input (NUL). Those
// given here are closed as soon as it has started, as a caller that keeps
// only the reading ends of its pipes would.
struct Streams {
    ErrorHandle error = ErrorHandle::file;
    // Standard output; when none is given, a file read back afterwards.
    Handle output;
    // Handed to the program only through the inheritance of every
    // inheritable handle, never as one of its standard handles.
    Handle inherited;
};

struct Finished {
    bool started = false;
    DWORD start_error = 0;
    bool ended = false;  // false: it did not end in time and was killed
    DWORD exit_code = 0;
    std::string standard_output;  // empty when standard output was a given handle
    std::string standard_error;
};

// Starts `program` with the given argument text (may be empty), `caller_folder`
// as its current directory, inheriting every inheritable handle of this
// process, and the standard output and error that `streams` says (files named
// after `output_stem` by default); waits, bounded, for it to end.
[[nodiscard]] Finished run_program(const std::wstring& program, std::wstring_view arguments,
                                   const std::wstring& caller_folder,
                                   const std::wstring& output_stem, Streams streams = {});

// The companion's record: one value per key ("cwd", "stdin", "mark", ...).
using Record = std::map<std::wstring, std::wstring>;

[[nodiscard]] std::optional<Record> read_record(const std::wstring& path);

// Waits, bounded, for the record at `path` to appear; gives up early once the
// file at `give_up_path` exists.
[[nodiscard]] std::optional<Record> wait_for_record(const std::wstring& path,
                                                    const std::wstring& give_up_path,
                                                    DWORD timeout_ms);

// A companion that came up, found by the process id in its record. It is
// released (or, failing that, ended) when the object goes.
class RunningCompanion {
public:
    RunningCompanion(DWORD process_id, std::wstring release_path);
    RunningCompanion(RunningCompanion&& other) noexcept;
    RunningCompanion& operator=(RunningCompanion&&) = delete;
    RunningCompanion(const RunningCompanion&) = delete;
    RunningCompanion& operator=(const RunningCompanion&) = delete;
    ~RunningCompanion();

    [[nodiscard]] bool found() const noexcept { return process_ != nullptr; }
    [[nodiscard]] bool running() const;
    // Lets it end; returns whether it ended by itself within the bound.
    [[nodiscard]] bool release();

private:
    HANDLE process_ = nullptr;
    std::wstring release_path_;
};

// Whether the system directory holds a command interpreter: the starts need
// one, the failures of a system without one need it gone.
[[nodiscard]] bool interpreter_present();

// The report of a start that failed with `error` in `folder`, as code page
// 936 bytes, built from the system's own text for the error.
[[nodiscard]] std::string expected_start_failure_report(std::wstring_view folder, DWORD error);

// The error number that a report gives after "CreateProcess error=".
[[nodiscard]] std::optional<DWORD> reported_error(std::string_view report);

[[nodiscard]] std::string to_cp936(std::wstring_view text);

// A variable of this process's environment, which the launcher inherits;
// put back as it was (or taken out again) when the object goes.
class EnvironmentVariable {
public:
    EnvironmentVariable(const wchar_t* name, const std::wstring& value);
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
    ~EnvironmentVariable();

private:
    const wchar_t* name_;
    std::optional<std::wstring> previous_;
};

// One run of the launcher and what came of it.
struct Start {
    Finished launcher;
    std::optional<Record> record;
    // From just before the launcher's start until its companion's record was
    // read; known only when the record came.
    std::optional<ULONGLONG> came_up_ms;
    std::wstring record_path;
    // Where a stranger kelvane.exe (see plant_stranger) writes its record.
    std::wstring stranger_record_path;
    std::wstring planted_record_path;
    std::wstring release_path;
    bool planted_interpreter_ran = false;
    RunningCompanion* companion = nullptr;  // owned by the fixture
};

// Scratch folders with the launcher in them, started from a caller's folder
// of their own, with every companion released and every folder removed after
// each test.
class LauncherFixture : public ::testing::Test {
protected:
    static constexpr std::wstring_view mark_text = L"mark Ж 中文 %PATH% ^&;";

    void SetUp() override;

    [[nodiscard]] const std::wstring& scratch() const { return scratch_.path(); }
    [[nodiscard]] const std::wstring& caller() const { return caller_; }

    // A new folder under the scratch folder holding launcher.exe and, unless
    // told otherwise, the test companion as kelvane.exe.
    [[nodiscard]] std::wstring install(std::wstring_view name, bool with_companion = true);
    // The test companion as cmd.exe, which records that it ran.
    void plant_interpreter(const std::wstring& folder);
    // A kelvane.exe where the launcher must never look for one: the test
    // companion built as a stranger, which writes its own record.
    void plant_stranger(const std::wstring& folder);

    // Starts the launcher in `folder` from the caller's folder and waits,
    // bounded, for the launcher to end and then, if one is expected, for the
    // companion's record.
    [[nodiscard]] Start start(const std::wstring& folder, std::wstring_view arguments = {},
                              ErrorHandle error_handle = ErrorHandle::file,
                              bool expect_companion = true);
    // The same, with standard output and more handles as `streams` says.
    [[nodiscard]] Start start(const std::wstring& folder, Streams streams);

    // Waits, bounded, for a record of `run` at `path` (the stranger's, say),
    // giving up early if a planted interpreter ran. Whoever wrote it is
    // released, or ended, after the test.
    [[nodiscard]] std::optional<Record> await_record(const Start& run, const std::wstring& path,
                                                     DWORD timeout_ms);

private:
    [[nodiscard]] Start launch(const std::wstring& folder, std::wstring_view arguments,
                               Streams streams, bool expect_companion);

    // Declared first, so that it goes last, once every companion has ended.
    ScratchFolder scratch_;
    std::wstring caller_ = scratch_.path() + L"\\caller";
    std::wstring records_ = scratch_.path() + L"\\records";
    EnvironmentVariable mark_{L"KELVANE_TEST_MARK", std::wstring(mark_text)};
    // Their addresses are handed out, so they must not move.
    std::deque<RunningCompanion> companions_;
    unsigned starts_ = 0;
};

// The starts need a command interpreter in the system directory.
class WithInterpreter : public LauncherFixture {
protected:
    void SetUp() override
    {
        if (!interpreter_present()) {
            GTEST_SKIP() << "this system has no cmd.exe to start";
        }
        LauncherFixture::SetUp();
    }
};

// A folder name for a table of cases, shown by its label in test names.
struct FolderCase {
    const char* label;
    std::wstring_view name;
};

inline void PrintTo(const FolderCase& folder, std::ostream* out)
{
    *out << folder.label;
}

}  // namespace e2e
