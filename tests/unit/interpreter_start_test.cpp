/*
 * Drives start_interpreter against FakeWin32, which records each system call as a string, tracks
 * open, closed and inherit-flagged handles, and can make the nth call of a given name fail with a
 * chosen error. The fixture runs one start inside a named call frame and keeps either the started
 * process or the caught Failure. So each test first sets up the fake, then calls start, then
 * compares what the fake recorded. Failure points tie each failing call to how many pipes exist
 * and how far the start got. Parameterised suites cross them with standard-handle setups, folders
 * and error texts to check call order, cleanup, restored inheritance and message wording.
 */
#include "interpreter_start.hpp"

#include "call_trace.hpp"
#include "failure.hpp"
#include "fake_win32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace launcher {
namespace {

using testing::FakeWin32;
using testing::narrow;

// Joined with single spaces these form the child's command line; the first word, cmd.exe, is also
// the program named in failure messages and the file looked for in the system directory.
constexpr std::array<std::wstring_view, 6> launch_arguments{L"cmd.exe", L"/d", L"/c",
                                                            L"start",   L"/b", L".\\kelvane.exe"};
// Pushed as a call frame around every start, so it is the last entry of each failure's trace.
constexpr std::wstring_view caller_frame = L"StartM.main";
constexpr std::wstring_view spaced_folder = L"C:\\Program Files\\Kelvane Suite";
// The same text as spaced_folder, for comparing against narrowed messages.
constexpr std::string_view spaced_folder_utf8 = "C:\\Program Files\\Kelvane Suite";

static_assert(sizeof(STARTUPINFOEXW) == 112, "the extended record's size on x86-64");

// Where a start stands when it fails.
enum class Reached {
    pipes,            // making the pipes
    handle_list,      // making the list of inherited handles, before it is initialised
    live_list,        // the list is initialised
    process_creation  // the list is whole; choosing the interpreter and creating it
};

// A place where a start can fail: the system call that fails there, which
// occurrence of it, how many pipes exist by then, how far the start got, and
// the call of the launcher's own in which the failure arises.
struct FailurePoint {
    const char* name;
    const char* call;  // none for a start that succeeds
    // Which call of that name fails, counting from one, as handed to FakeWin32::fail.
    int nth;
    // How many pipes exist when the start stops, which is also how many pairs of ends cleanup must
    // close.
    std::size_t pipes_made;
    Reached reached;
    // The frame that heads the cause's trace; empty for a success.
    std::wstring_view raised_in;
};

constexpr std::wstring_view in_make_pipe = L"InterpreterStart.makePipe";
constexpr std::wstring_view in_handle_list = L"InterpreterStart.makeHandleList";
constexpr std::wstring_view in_create_process = L"InterpreterStart.createProcess";

// No call fails, all three pipes are made and the start gets as far as creating the process.
constexpr FailurePoint no_failure{"Success", nullptr, 0, 3, Reached::process_creation, {}};
// Ordered by where the failure strikes. Failing either InitializeProcThreadAttributeList call
// stops the start before the list is live. Failing UpdateProcThreadAttribute or a later call
// leaves an initialised list to delete.
constexpr std::array<FailurePoint, 8> failure_points{{
    {"InputPipeFails", "CreatePipe", 1, 0, Reached::pipes, in_make_pipe},
    {"OutputPipeFails", "CreatePipe", 2, 1, Reached::pipes, in_make_pipe},
    {"ErrorPipeFails", "CreatePipe", 3, 2, Reached::pipes, in_make_pipe},
    {"ListSizeFails", "InitializeProcThreadAttributeList", 1, 3, Reached::handle_list,
     in_handle_list},
    {"ListInitialisationFails", "InitializeProcThreadAttributeList", 2, 3, Reached::handle_list,
     in_handle_list},
    {"ListUpdateFails", "UpdateProcThreadAttribute", 1, 3, Reached::live_list, in_handle_list},
    {"SystemDirectoryFails", "GetSystemDirectoryW", 1, 3, Reached::process_creation,
     in_create_process},
    {"CreateProcessFails", "CreateProcessW", 1, 3, Reached::process_creation, in_create_process},
}};

// Looks a point up by name, so message cases need not rely on its index; a name not in the table
// throws a string.
[[nodiscard]] constexpr const FailurePoint& point_named(std::string_view name)
{
    for (const FailurePoint& point : failure_points) {
        if (name == point.name) {
            return point;
        }
    }
    throw "no such failure point";
}

// Formats a call the way the fake records it, so expectations can name handles without knowing
// their values.
[[nodiscard]] std::string close_call(HANDLE h)
{
    return "CloseHandle(" + FakeWin32::name(h) + ")";
}

// mask=1 is fixed, so each expected SetHandleInformation call touches only the inherit bit; flags
// is 0 to withhold it or HANDLE_FLAG_INHERIT to grant it.
[[nodiscard]] std::string inherit_call(HANDLE h, DWORD flags)
{
    return "SetHandleInformation(" + FakeWin32::name(h) + ",mask=1,flags=" + std::to_string(flags) +
           ")";
}

class InterpreterStart : public ::testing::Test {
protected:
    // Declared before what it hands out, so that it outlives the handles.
    FakeWin32 api;
    // After start, started holds the result when start_interpreter returns, and failure holds the
    // Failure it threw otherwise.
    std::optional<StartedProcess> started;
    std::optional<Failure> failure;

    void fail_at(const FailurePoint& point, DWORD error)
    {
        // A success point has no call to fail, so the fake is left alone and the start runs to the
        // end.
        if (point.call != nullptr) {
            api.fail(point.call, error, point.nth);
        }
    }

    void start(std::wstring_view folder = spaced_folder)
    {
        // The frame stays pushed for the whole call, which is why caller_frame ends every trace
        // the message tests check.
        const CallFrame frame(caller_frame);
        try {
            started.emplace(start_interpreter(api, launch_arguments, folder));
        } catch (const Failure& caught) {
            failure = caught;
        }
    }

    // The ends of pipe 0 (input), 1 (output) or 2 (error). The child reads
    // its input pipe and writes the other two.
    [[nodiscard]] HANDLE child_end(std::size_t pipe) const
    {
        // The child's end of pipe 0 is the pair's first member, and of pipes 1 and 2 the second;
        // launcher_end always takes the other member, so the two together name both ends of a
        // pipe.
        return pipe == 0 ? api.pipes.at(pipe).first : api.pipes.at(pipe).second;
    }
    [[nodiscard]] HANDLE launcher_end(std::size_t pipe) const
    {
        return pipe == 0 ? api.pipes.at(pipe).second : api.pipes.at(pipe).first;
    }

    // Where in the recorded calls the failing call of `point` stands.
    [[nodiscard]] std::size_t index_of(const FailurePoint& point) const
    {
        // Matching the name plus its opening parenthesis keeps a longer call name that begins the
        // same way from being counted.
        const std::string prefix = std::string(point.call) + "(";
        int seen = 0;
        for (std::size_t i = 0; i < api.calls.size(); ++i) {
            // seen grows only on a prefix match, so it counts calls of that name; with nth=2 for
            // CreatePipe the index of the second CreatePipe line is returned.
            if (api.calls[i].starts_with(prefix) && ++seen == point.nth) {
                return i;
            }
        }
        // Returning the record's size makes the caller's later bounds assertion fail instead of
        // reading a wrong call.
        ADD_FAILURE() << point.call << " #" << point.nth << " was never called";
        return api.calls.size();
    }
};

TEST_F(InterpreterStart, SuccessMakesTheCallsInOrder)
{
    // Only input and error start out inheritable, so only they get a withholding call with flags
    // 0; all three are still written back at the end.
    api.flags[api.std_input] = HANDLE_FLAG_INHERIT;
    api.flags[api.std_error] = HANDLE_FLAG_INHERIT;
    start();
    ASSERT_FALSE(failure) << narrow(failure->message().value_or(L""));
    ASSERT_EQ(api.pipes.size(), 3u);

    // The three standard handles are read and withheld, and each pipe's child end is made
    // inheritable right after its pipe. The attribute list is sized by a call with no list, whose
    // error is then read, and is then initialised and given the handles. After creation the thread
    // handle is closed, the list deleted, the child ends closed error pipe first, and the standard
    // handles restored error first, output with 0.
    const std::vector<std::string> expected{
        "GetStdHandle(-10)",
        "GetStdHandle(-11)",
        "GetStdHandle(-12)",
        "GetHandleInformation(0x11)",
        inherit_call(api.std_input, 0),
        "GetHandleInformation(0x12)",
        "GetHandleInformation(0x13)",
        inherit_call(api.std_error, 0),
        "CreatePipe(size=4120)",
        inherit_call(child_end(0), HANDLE_FLAG_INHERIT),
        "CreatePipe(size=4120)",
        inherit_call(child_end(1), HANDLE_FLAG_INHERIT),
        "CreatePipe(size=4120)",
        inherit_call(child_end(2), HANDLE_FLAG_INHERIT),
        "InitializeProcThreadAttributeList(null,count=1,flags=0)",
        "GetLastError()",
        "InitializeProcThreadAttributeList(list,count=1,flags=0,size=48)",
        "UpdateProcThreadAttribute(flags=0,attribute=0x20002,size=24)",
        "GetConsoleWindow()",
        "GetSystemDirectoryW(260)",
        "CreateProcessW()",
        close_call(api.created_thread),
        "DeleteProcThreadAttributeList()",
        close_call(child_end(2)),
        close_call(child_end(1)),
        close_call(child_end(0)),
        inherit_call(api.std_error, HANDLE_FLAG_INHERIT),
        inherit_call(api.std_output, 0),
        inherit_call(api.std_input, HANDLE_FLAG_INHERIT),
    };
    EXPECT_EQ(api.calls, expected);
}

TEST_F(InterpreterStart, SuccessHandsBackTheLauncherEndsAndTheProcessOpen)
{
    start();
    // On success the caller owns the process handle and the three launcher ends, and these four
    // are the only handles left open.
    ASSERT_TRUE(started);
    ASSERT_EQ(api.pipes.size(), 3u);

    EXPECT_EQ(started->process.get(), api.created_process);
    EXPECT_EQ(started->input.get(), launcher_end(0));
    EXPECT_EQ(started->output.get(), launcher_end(1));
    EXPECT_EQ(started->error.get(), launcher_end(2));
    EXPECT_EQ(api.open_handles, (std::set<HANDLE>{api.created_process, launcher_end(0),
                                                  launcher_end(1), launcher_end(2)}));
    // The thread and the child ends are closed in the same order the call record shows, thread
    // first and then the error pipe's end.
    EXPECT_EQ(api.closed,
              (std::vector<HANDLE>{api.created_thread, child_end(2), child_end(1), child_end(0)}));
    EXPECT_TRUE(api.misuse.empty());
    // The launcher's ends must not leak into a later child.
    for (std::size_t pipe = 0; pipe < 3; ++pipe) {
        EXPECT_EQ(api.flags[launcher_end(pipe)], 0u) << "pipe " << pipe;
    }
}

TEST_F(InterpreterStart, KeptHandlesAreNeverClosedByTheLauncher)
{
    start();
    ASSERT_TRUE(started);
    const std::size_t closed_at_start = api.closed.size();
    // keep_until_exit consumes the result; after it and after the optional is reset, no
    // CloseHandle is recorded, so all four handles stay open.
    std::move(*started).keep_until_exit();
    started.reset();
    EXPECT_EQ(api.closed.size(), closed_at_start);
    EXPECT_EQ(api.open_handles.size(), 4u);
}

struct ProcessCase {
    const char* name;
    std::wstring folder;
    std::wstring system_directory;
};

class InterpreterStartRequest : public InterpreterStart,
                                public ::testing::WithParamInterface<ProcessCase> {};

TEST_P(InterpreterStartRequest, PassesTheInterpreterPathFixedLineAndFolder)
{
    // The directory's letter case varies across cases, and the application path must be built from
    // it as given plus \cmd.exe.
    api.system_directory = GetParam().system_directory;
    start(GetParam().folder);
    ASSERT_TRUE(started);
    ASSERT_TRUE(api.process_request);
    const FakeWin32::ProcessRequest& request = *api.process_request;

    EXPECT_EQ(request.application, GetParam().system_directory + L"\\cmd.exe");
    // The arguments are joined as they stand with no quotes added, and the folder, however odd,
    // goes only into current_directory, never into the line.
    EXPECT_EQ(request.command_line, L"cmd.exe /d /c start /b .\\kelvane.exe");
    EXPECT_FALSE(request.process_attributes);
    EXPECT_FALSE(request.thread_attributes);
    EXPECT_EQ(request.inherit_handles, TRUE);
    // The fake has a console window: the flag must stay all the same, since
    // the child's streams are never the launcher's own.
    EXPECT_EQ(request.creation_flags,
              static_cast<DWORD>(CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                 EXTENDED_STARTUPINFO_PRESENT));
    // No environment block is passed, so CreateProcessW gives the child the launcher's
    // environment.
    EXPECT_FALSE(request.environment);
    EXPECT_EQ(request.current_directory, GetParam().folder);

    // Inheritance is on only for the child's three ends, whatever else the
    // launcher holds as inheritable.
    EXPECT_TRUE(request.attribute_list_live);
    EXPECT_EQ(request.inherited_handles,
              (std::vector<HANDLE>{child_end(0), child_end(1), child_end(2)}));

    const STARTUPINFOW& info = request.startup;
    // EXTENDED_STARTUPINFO_PRESENT is set, so cb must be the extended record's size that the
    // static_assert above pins.
    EXPECT_EQ(info.cb, 112u);
    // STARTF_USESTDHANDLES is the only flag, so the window, position and size fields checked below
    // are not used and must stay zero.
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(STARTF_USESTDHANDLES));
    EXPECT_EQ(info.hStdInput, child_end(0));
    EXPECT_EQ(info.hStdOutput, child_end(1));
    EXPECT_EQ(info.hStdError, child_end(2));
    EXPECT_EQ(info.lpReserved, nullptr);
    EXPECT_EQ(info.lpDesktop, nullptr);
    EXPECT_EQ(info.lpTitle, nullptr);
    EXPECT_EQ(info.lpReserved2, nullptr);
    EXPECT_EQ(info.cbReserved2, 0);
    EXPECT_EQ(info.wShowWindow, 0);
    const std::array<DWORD, 7> numbers{
        info.dwX,           info.dwY,           info.dwXSize,        info.dwYSize,
        info.dwXCountChars, info.dwYCountChars, info.dwFillAttribute};
    EXPECT_EQ(numbers, (std::array<DWORD, 7>{}));
}

// Each folder goes through unchanged, including spaces, non-ASCII text, a drive root and
// characters a shell treats specially; each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Folders, InterpreterStartRequest,
    ::testing::Values(
        ProcessCase{"FolderWithSpaces", std::wstring(spaced_folder), L"C:\\Windows\\system32"},
        ProcessCase{"DriveRoot", L"C:\\", L"C:\\Windows\\system32"},
        ProcessCase{"ChineseFolder", L"D:\\应用 程序\\凯尔文", L"C:\\WINDOWS\\system32"},
        ProcessCase{"FolderWithQuoteLikeParts", L"E:\\a&b (x86)\\c;d", L"C:\\Windows\\system32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterpreterStart, SystemDirectoryLongerThanTheBufferIsReadAgainWhole)
{
    // The directory is 3 + 300 = 303 units, longer than the first 260-unit buffer.
    // GetSystemDirectoryW then reports the size needed with the terminator, 304, and the second
    // call asks for exactly that.
    api.system_directory = L"C:\\" + std::wstring(300, L's');
    start();
    ASSERT_TRUE(started);
    ASSERT_TRUE(api.process_request);
    EXPECT_EQ(api.process_request->application, api.system_directory + L"\\cmd.exe");
    EXPECT_EQ(api.calls_of("GetSystemDirectoryW"),
              (std::vector<std::string>{"GetSystemDirectoryW(260)", "GetSystemDirectoryW(304)"}));
}

// How each of the launcher's three standard handles is before a start.
enum class Std { inheritable, not_inheritable, invalid, unreadable };

struct HandleSetup {
    const char* name;
    std::array<Std, 3> input_output_error;
};

// Covers each state at each position, all invalid, and unreadable handles mixed with invalid ones,
// so that the count of GetHandleInformation calls differs from a handle's index.
constexpr std::array<HandleSetup, 12> handle_setups{{
    {"AllInheritable", {Std::inheritable, Std::inheritable, Std::inheritable}},
    {"NoneInheritable", {Std::not_inheritable, Std::not_inheritable, Std::not_inheritable}},
    {"OnlyInput", {Std::inheritable, Std::not_inheritable, Std::not_inheritable}},
    {"OnlyOutput", {Std::not_inheritable, Std::inheritable, Std::not_inheritable}},
    {"OnlyError", {Std::not_inheritable, Std::not_inheritable, Std::inheritable}},
    {"InputInvalid", {Std::invalid, Std::inheritable, Std::not_inheritable}},
    {"OutputInvalid", {Std::not_inheritable, Std::invalid, Std::inheritable}},
    {"ErrorInvalid", {Std::inheritable, Std::not_inheritable, Std::invalid}},
    {"AllInvalid", {Std::invalid, Std::invalid, Std::invalid}},
    {"InputUnreadable", {Std::unreadable, Std::inheritable, Std::not_inheritable}},
    {"ErrorUnreadable", {Std::invalid, Std::inheritable, Std::unreadable}},
    {"InputAndErrorUnreadable", {Std::unreadable, Std::inheritable, Std::unreadable}},
}};

class InterpreterStartInheritance
    : public InterpreterStart,
      public ::testing::WithParamInterface<std::tuple<HandleSetup, FailurePoint>> {};

TEST_P(InterpreterStartInheritance, StandardHandlesAreWithheldThenPutBackLast)
{
    const auto& [setup, point] = GetParam();
    const std::array<HANDLE*, 3> handles{&api.std_input, &api.std_output, &api.std_error};
    const std::array<Std, 3>& states = setup.input_output_error;
    // Counts GetHandleInformation calls made before this handle, because the launcher skips
    // invalid handles and the fake fails the nth call of a name, not a given handle. For
    // ErrorUnreadable the input is invalid and skipped, the output makes call 1, so the error
    // handle's read fails as call 2.
    int readable = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        switch (states[i]) {
            case Std::invalid:
                *handles[i] = INVALID_HANDLE_VALUE;
                // continue skips ++readable, since no GetHandleInformation call is made for an
                // invalid handle.
                continue;
            case Std::unreadable:
                // The read fails, yet the handle is still marked inheritable below, while the
                // closing calls expect 0 for it: a handle whose flags could not be read is put
                // back as not inheritable.
                api.fail("GetHandleInformation", ERROR_ACCESS_DENIED, readable + 1);
                [[fallthrough]];
            case Std::inheritable:
                api.flags[*handles[i]] = HANDLE_FLAG_INHERIT;
                break;
            case Std::not_inheritable:
                api.flags[*handles[i]] = 0;
                break;
        }
        ++readable;
    }
    // Every setup runs once as a success and once per failure point, so the flags must be restored
    // on every way out of the start.
    fail_at(point, ERROR_NOT_ENOUGH_MEMORY);
    start();
    ASSERT_EQ(failure.has_value(), point.call != nullptr);
    EXPECT_TRUE(api.misuse.empty()) << api.misuse.front();

    // Up to the first pipe: the handles are taken, then each readable
    // inheritable one is withheld; nothing touches an invalid or unreadable one.
    std::vector<std::string> opening{"GetStdHandle(-10)", "GetStdHandle(-11)", "GetStdHandle(-12)"};
    for (std::size_t i = 0; i < 3; ++i) {
        if (states[i] == Std::invalid) {
            continue;
        }
        opening.push_back("GetHandleInformation(" + FakeWin32::name(*handles[i]) + ")");
        if (states[i] == Std::inheritable) {
            opening.push_back(inherit_call(*handles[i], 0));
        }
    }
    opening.push_back("CreatePipe(size=4120)");
    ASSERT_GE(api.calls.size(), opening.size());
    EXPECT_EQ(std::vector<std::string>(api.calls.begin(),
                                       api.calls.begin() + static_cast<long>(opening.size())),
              opening);

    // The very last calls put the flags back, error first; a handle whose
    // flags could not be read counts as not inheritable.
    std::vector<std::string> closing;
    // i-- > 0 walks 2, 1, 0, matching the restore order of error, output, input.
    for (std::size_t i = 3; i-- > 0;) {
        if (states[i] != Std::invalid) {
            closing.push_back(
                inherit_call(*handles[i], states[i] == Std::inheritable ? HANDLE_FLAG_INHERIT : 0));
        }
    }
    ASSERT_GE(api.calls.size(), opening.size() + closing.size());
    EXPECT_EQ(std::vector<std::string>(api.calls.end() - static_cast<long>(closing.size()),
                                       api.calls.end()),
              closing);

    // In between, nothing names a standard handle.
    for (auto call = api.calls.begin() + static_cast<long>(opening.size());
         call != api.calls.end() - static_cast<long>(closing.size()); ++call) {
        for (HANDLE* h : handles) {
            // Searching for an opening parenthesis plus the name finds the handle wherever it is
            // the first argument of a recorded call.
            EXPECT_EQ(call->find("(" + FakeWin32::name(*h)), std::string::npos) << *call;
        }
    }

    for (std::size_t i = 0; i < 3; ++i) {
        // Unreadable handles are left out, since their inherit flag, set above, is overwritten
        // with 0 by the restore.
        if (states[i] == Std::inheritable || states[i] == Std::not_inheritable) {
            EXPECT_EQ(api.flags[*handles[i]],
                      states[i] == Std::inheritable ? DWORD{HANDLE_FLAG_INHERIT} : DWORD{0})
                << "standard handle " << i;
        }
    }
}

// Twelve setups times nine outcomes give 108 cases, each named by joining the setup name and the
// point name.
INSTANTIATE_TEST_SUITE_P(
    SetupsAndOutcomes, InterpreterStartInheritance,
    ::testing::Combine(::testing::ValuesIn(handle_setups),
                       ::testing::Values(no_failure, failure_points[0], failure_points[1],
                                         failure_points[2], failure_points[3], failure_points[4],
                                         failure_points[5], failure_points[6], failure_points[7])),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

class InterpreterStartCleanup : public InterpreterStart,
                                public ::testing::WithParamInterface<FailurePoint> {};

TEST_P(InterpreterStartCleanup, ClosesEveryEndMadeOnceErrorPipeFirstChildEndFirst)
{
    fail_at(GetParam(), ERROR_NOT_ENOUGH_MEMORY);
    start();
    ASSERT_TRUE(failure);
    ASSERT_EQ(api.pipes.size(), GetParam().pipes_made);

    std::vector<HANDLE> expected;
    // Ends are expected pipe by pipe from last made to first, child end before launcher end. With
    // OutputPipeFails one pipe exists, so child_end(0) then launcher_end(0) are closed; with
    // InputPipeFails nothing is.
    for (std::size_t pipe = GetParam().pipes_made; pipe-- > 0;) {
        expected.push_back(child_end(pipe));
        expected.push_back(launcher_end(pipe));
    }
    EXPECT_EQ(api.closed, expected);
    EXPECT_TRUE(api.open_handles.empty());
    EXPECT_TRUE(api.misuse.empty()) << api.misuse.front();
    EXPECT_EQ(api.created_process, nullptr);

    // A list that was initialised is deleted once, before the ends it names
    // are closed; one that never was is never deleted.
    EXPECT_TRUE(api.live_attribute_lists.empty());
    // Only ListUpdateFails and the two process-creation points come after initialisation;
    // ListInitialisationFails fails the initialising call itself, so there is no list to delete.
    const bool initialised = GetParam().reached >= Reached::live_list;
    EXPECT_EQ(api.calls_of("DeleteProcThreadAttributeList").size(), initialised ? 1u : 0u);
    if (initialised && !expected.empty()) {
        const auto deleted = std::find(api.calls.begin(), api.calls.end(),
                                       std::string("DeleteProcThreadAttributeList()"));
        const auto first_close =
            std::find(api.calls.begin(), api.calls.end(), close_call(expected.front()));
        EXPECT_LT(deleted, first_close);
    }
}

TEST_P(InterpreterStartCleanup, ReadsTheErrorRightAfterTheFailedCallAndTriesNothingMore)
{
    fail_at(GetParam(), ERROR_NOT_ENOUGH_MEMORY);
    start();
    ASSERT_TRUE(failure);

    // A success also calls GetLastError after the first InitializeProcThreadAttributeList, so for
    // ListSizeFails the failure shows only through the error code set here.
    const std::size_t failed = index_of(GetParam());
    ASSERT_LT(failed + 1, api.calls.size());
    EXPECT_EQ(api.calls[failed + 1], "GetLastError()");
    const auto after_failure = api.calls.begin() + static_cast<long>(failed) + 1;
    // Exactly one GetLastError from the failed call on: the code is read once and then only
    // cleanup follows.
    EXPECT_EQ(std::count(after_failure, api.calls.end(), std::string("GetLastError()")), 1);
    // The failing call was made exactly nth times, so nothing is retried.
    EXPECT_EQ(api.calls_of(GetParam().call).size(), static_cast<std::size_t>(GetParam().nth));
    // Nothing of a later step is tried after a failure.
    const bool reached_process = GetParam().reached == Reached::process_creation;
    EXPECT_EQ(api.calls_of("InitializeProcThreadAttributeList").empty(),
              GetParam().reached == Reached::pipes);
    EXPECT_EQ(api.calls_of("UpdateProcThreadAttribute").empty(),
              GetParam().reached < Reached::live_list);
    // GetConsoleWindow is called only in the process-creation step, before GetSystemDirectoryW, so
    // both process-creation points see it once.
    EXPECT_EQ(api.calls_of("GetConsoleWindow").size(), reached_process ? 1u : 0u);
    // SystemDirectoryFails stops before CreateProcessW is ever called.
    EXPECT_EQ(api.calls_of("CreateProcessW").empty(),
              std::string_view(GetParam().call) != "CreateProcessW");
}

INSTANTIATE_TEST_SUITE_P(FailurePoints, InterpreterStartCleanup,
                         ::testing::ValuesIn(failure_points),
                         [](const auto& info) { return std::string(info.param.name); });

struct MessageCase {
    const char* name;
    FailurePoint point;
    DWORD error;
    // The text the fake returns for error, or none so that no system text is found.
    std::optional<std::wstring> system_text;
    // The cause's message, which also ends the outer message.
    std::string inner;
};

class InterpreterStartMessage : public InterpreterStart,
                                public ::testing::WithParamInterface<MessageCase> {};

TEST_P(InterpreterStartMessage, NamesProgramFolderAndSystemErrorWithTheCallAsCause)
{
    // The fake's table is emptied first, so only this case's own text, if any, can appear.
    api.system_texts.clear();
    if (GetParam().system_text) {
        api.system_texts[GetParam().error] = *GetParam().system_text;
    }
    fail_at(GetParam().point, GetParam().error);
    start();
    ASSERT_TRUE(failure);

    EXPECT_EQ(failure->kind(), FailureKind::input_output);
    // The outer message names the program and folder with the cause's message after the colon; its
    // trace has start's frame, then the caller's.
    EXPECT_EQ(narrow(failure->message().value_or(L"(none)")),
              "Cannot run program \"cmd.exe\" (in directory \"" + std::string(spaced_folder_utf8) +
                  "\"): " + GetParam().inner);
    EXPECT_EQ(failure->trace(),
              (std::vector<std::wstring_view>{L"InterpreterStart.start", caller_frame}));

    const Failure* cause = failure->cause();
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->kind(), FailureKind::input_output);
    EXPECT_EQ(narrow(cause->message().value_or(L"(none)")), GetParam().inner);
    // The cause's trace begins with the frame where the call failed, then the same two frames.
    EXPECT_EQ(cause->trace(),
              (std::vector<std::wstring_view>{GetParam().point.raised_in, L"InterpreterStart.start",
                                              caller_frame}));
    EXPECT_EQ(cause->cause(), nullptr);
}

const std::wstring no_memory_text =
    L"Not enough memory resources are available to process this command.\r\n";
// The expected text drops the final period and line break, as every case with text below does.
const std::string no_memory = "Not enough memory resources are available to process this command";

// With a text the cause reads "name error=N, text", without one "name failed, error=N";
// SystemDirectoryFails is reported under the CreateProcess name. 0x80070005 is 2147942405, shown
// signed as 2147942405 − 4294967296 = −2147024891. The too-long case has 250 units that each need
// three UTF-8 bytes, 750 in all, and expects a fixed secondary text instead.
INSTANTIATE_TEST_SUITE_P(
    Failures, InterpreterStartMessage,
    ::testing::Values(
        MessageCase{"InputPipeWithText", failure_points[0], 8, no_memory_text,
                    "CreatePipe error=8, " + no_memory},
        MessageCase{"InputPipeWithoutText", failure_points[0], 1450, std::nullopt,
                    "CreatePipe failed, error=1450"},
        MessageCase{"OutputPipeWithText", failure_points[1], 8, no_memory_text,
                    "CreatePipe error=8, " + no_memory},
        MessageCase{"OutputPipeWithoutText", failure_points[1], 1450, std::nullopt,
                    "CreatePipe failed, error=1450"},
        MessageCase{"ErrorPipeWithText", failure_points[2], 4,
                    L"The system cannot open the file.\r\n",
                    "CreatePipe error=4, The system cannot open the file"},
        MessageCase{"ErrorPipeWithoutText", failure_points[2], 1816, std::nullopt,
                    "CreatePipe failed, error=1816"},
        MessageCase{"ProcessNotFound", point_named("CreateProcessFails"), 2,
                    L"The system cannot find the file specified.\r\n",
                    "CreateProcess error=2, The system cannot find the file specified"},
        MessageCase{"ProcessBadFolder", point_named("CreateProcessFails"), 267,
                    L"The directory name is invalid.\r\n",
                    "CreateProcess error=267, The directory name is invalid"},
        MessageCase{"ProcessWithoutText", point_named("CreateProcessFails"), 1450, std::nullopt,
                    "CreateProcess failed, error=1450"},
        MessageCase{"ProcessHighBitNumber", point_named("CreateProcessFails"), 0x80070005,
                    std::nullopt, "CreateProcess failed, error=-2147024891"},
        MessageCase{"ProcessTextTooLongForUtf8Room", point_named("CreateProcessFails"), 5,
                    std::wstring(250, L'\x62D2'), "Secondary error while OS message extraction"},
        MessageCase{"SystemDirectoryWithText", point_named("SystemDirectoryFails"), 122,
                    L"The data area passed to a system call is too small.\r\n",
                    "CreateProcess error=122, The data area passed to a system call is too small"},
        MessageCase{"SystemDirectoryWithoutText", point_named("SystemDirectoryFails"), 1450,
                    std::nullopt, "CreateProcess failed, error=1450"},
        MessageCase{"ListSizeWithText", point_named("ListSizeFails"), 87,
                    L"The parameter is incorrect.\r\n",
                    "InitializeProcThreadAttributeList error=87, The parameter is incorrect"},
        MessageCase{"ListInitialisationWithoutText", point_named("ListInitialisationFails"), 1450,
                    std::nullopt, "InitializeProcThreadAttributeList failed, error=1450"},
        MessageCase{"ListUpdateWithText", point_named("ListUpdateFails"), 24,
                    L"The program issued a command but the command length is incorrect.\r\n",
                    "UpdateProcThreadAttribute error=24, The program issued a command but the "
                    "command length is incorrect"},
        MessageCase{"ListUpdateWithoutText", point_named("ListUpdateFails"), 1450, std::nullopt,
                    "UpdateProcThreadAttribute failed, error=1450"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the system's part of the message has a limited room; the folder is
// shown whole however long it is.
TEST_F(InterpreterStart, LongFolderIsShownWholeInTheMessage)
{
    // 300 units that each take three UTF-8 bytes make a folder far longer than the system text is
    // allowed.
    const std::wstring folder = L"D:\\" + std::wstring(300, L'\x6587');
    // system_texts is not cleared here, so the text after error=2 is whatever the fake holds for
    // that code at the start.
    api.fail("CreateProcessW", 2);
    start(folder);
    ASSERT_TRUE(failure);
    EXPECT_EQ(narrow(failure->message().value_or(L"")),
              "Cannot run program \"cmd.exe\" (in directory \"" + narrow(folder) +
                  "\"): CreateProcess error=2, File not found");
}

}  // namespace
}  // namespace launcher
