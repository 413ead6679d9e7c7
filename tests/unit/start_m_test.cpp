/*
 * Tests StartM::main against the FakeWin32 seam, which records every call, the process request,
 * the handles still open and any misuse of handles. Each test sets the fake's executable path or
 * makes one named call fail, runs main through run_main, then checks the status, the text the fake
 * collected on its standard error handle and what it was asked to do. A good run leaves the
 * interpreter started through cmd.exe in the executable's folder. A reported failure returns
 * StartM::status_reported with a trace of "at" frames, while std::bad_alloc passes out of main
 * only after its cleanup.
 */
#include "start_m.hpp"
#include "fake_win32.hpp"

#include <gtest/gtest.h>

#include <array>
#include <new>
#include <string>

namespace launcher {
namespace {

using testing::FakeWin32;

struct MainRun {
    int status = -1;
    std::string errors;
};

// Builds an ErrorStream on the fake's standard error handle, runs main and reads back the bytes
// the fake gathered for that handle; args defaults to empty, which most tests use.
MainRun run_main(FakeWin32& api, std::span<char* const> args = {})
{
    ErrorStream errors(api, api.std_error);
    MainRun run;
    run.status = StartM::main(args, api, errors);
    run.errors = api.written[api.std_error];
    return run;
}

TEST(StartM, StartsTheInterpreterInTheOwnFolderAndLeavesItRunning)
{
    FakeWin32 api;
    api.module_path = L"C:\\tools\\app.exe";
    const MainRun run = run_main(api);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    ASSERT_TRUE(api.process_request.has_value());
    EXPECT_EQ(api.process_request->current_directory, L"C:\\tools");
    // The interpreter is named by a relative path, so it is found through the current directory
    // given in the same request.
    EXPECT_EQ(api.process_request->command_line, L"cmd.exe /d /c start /b .\\kelvane.exe");
    // Nothing waits for the process or closes what it holds of it: the
    // process handle and the launcher's three pipe ends stay open.
    EXPECT_EQ(api.open_handles.size(), 4U);
    // The created process handle must be one of the four still open.
    EXPECT_TRUE(api.open_handles.contains(api.created_process));
    EXPECT_TRUE(api.misuse.empty());
}

TEST(StartM, ADriveRootKeepsItsBackslashAsCurrentDirectory)
{
    FakeWin32 api;
    api.module_path = L"C:\\app.exe";
    static_cast<void>(run_main(api));
    ASSERT_TRUE(api.process_request.has_value());
    // Cutting the file name from "C:\app.exe" must leave "C:\", since "C:" alone names the drive's
    // current directory rather than its root.
    EXPECT_EQ(api.process_request->current_directory, L"C:\\");
}

TEST(StartM, ReadsNoneOfItsArguments)
{
    FakeWin32 plain;
    static_cast<void>(run_main(plain));

    std::string first = "--folder=D:\\elsewhere";
    std::string second = "other.exe";
    // argv ends in a null pointer like a real one, but the span passed covers only the two
    // strings.
    std::array<char*, 3> argv{first.data(), second.data(), nullptr};
    FakeWin32 with_arguments;
    static_cast<void>(run_main(with_arguments, std::span<char* const>(argv.data(), 2)));

    // Equal call logs show the arguments change nothing main asks of the system.
    EXPECT_EQ(with_arguments.calls, plain.calls);
    ASSERT_TRUE(with_arguments.process_request.has_value());
    EXPECT_EQ(with_arguments.process_request->command_line, plain.process_request->command_line);
    EXPECT_EQ(with_arguments.process_request->current_directory,
              plain.process_request->current_directory);
}

TEST(StartM, NoExecutablePathReportsTwoLinesStartsNothingAndFails)
{
    FakeWin32 api;
    // Without an executable path there is no folder to start in, so main reports before any pipe
    // is made.
    api.fail("GetModuleFileNameW", ERROR_MOD_NOT_FOUND);
    const MainRun run = run_main(api);
    // Two lines: the failure's name with no message, then its single frame.
    EXPECT_EQ(run.errors, "MissingValueFailure\r\n\tat StartM.main\r\n");
    EXPECT_EQ(run.status, StartM::status_reported);
    EXPECT_TRUE(api.calls_of("CreatePipe").empty());
    EXPECT_FALSE(api.process_request.has_value());
}

TEST(StartM, AFailedStartIsReportedWithItsCauseAndFails)
{
    FakeWin32 api;
    api.module_path = L"C:\\my tools\\app.exe";
    api.fail("CreateProcessW", ERROR_FILE_NOT_FOUND);
    const MainRun run = run_main(api);
    EXPECT_EQ(run.status, StartM::status_reported);
    // The outer line quotes the program and the folder as given, space included; the cause keeps
    // its own frame, and "... 2 more" stands for the two frames it shares with the outer trace.
    EXPECT_EQ(run.errors,
              "InputOutputFailure: Cannot run program \"cmd.exe\" (in directory \"C:\\my "
              "tools\"): CreateProcess error=2, File not found\r\n"
              "\tat InterpreterStart.start\r\n"
              "\tat StartM.main\r\n"
              "Caused by: InputOutputFailure: CreateProcess error=2, File not found\r\n"
              "\tat InterpreterStart.createProcess\r\n"
              "\t... 2 more\r\n");
    // No process is left started and every pipe end made is closed.
    EXPECT_TRUE(api.open_handles.empty());
}

TEST(StartM, AFolderInChineseIsReportedInCodePage936)
{
    FakeWin32 api;
    api.module_path = L"D:\\\u4E2D\u6587\\app.exe";
    api.fail("CreatePipe", ERROR_NO_SYSTEM_RESOURCES, 2);
    // The trailing full stop and line break of this text are trimmed off in the report.
    api.system_texts[ERROR_NO_SYSTEM_RESOURCES] = L"Insufficient system resources.\r\n";
    const MainRun run = run_main(api);
    // Only the first line is compared; the folder is expected as code page 936 bytes.
    EXPECT_EQ(run.errors.substr(0, run.errors.find("\r\n")),
              "InputOutputFailure: Cannot run program \"cmd.exe\" (in directory "
              "\"D:\\\xD6\xD0\xCE\xC4\"): CreatePipe error=1450, Insufficient system resources");
}

TEST(StartM, FatalFailuresLeaveMainUnreported)
{
    FakeWin32 api;
    // before_call runs ahead of each call the fake handles, so throwing here makes allocation fail
    // at the point the process would be created.
    api.before_call = [](const std::string& call) {
        if (call == "CreateProcessW") {
            throw std::bad_alloc();
        }
    };
    ErrorStream errors(api, api.std_error);
    // main is called directly because the exception leaves run_main no result to return.
    EXPECT_THROW(static_cast<void>(StartM::main({}, api, errors)), std::bad_alloc);
    EXPECT_EQ(api.written[api.std_error], "");
    // Unwinding still closes every pipe end made, deletes the list of
    // inherited handles and puts the flags back.
    EXPECT_TRUE(api.open_handles.empty());
    EXPECT_TRUE(api.live_attribute_lists.empty());
    EXPECT_TRUE(api.misuse.empty());
    // Putting the flags back shows up as a logged SetHandleInformation call with this prefix.
    EXPECT_FALSE(api.calls_of("SetHandleInformation(0x13").empty());
}

}  // namespace
}  // namespace launcher
