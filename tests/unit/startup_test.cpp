/*
 * Tests run_entry, which takes the standard error handle, builds the ErrorStream on it and hands
 * the arguments, the seam and the stream to an EntryPoint. The entry's status comes back
 * unchanged; an exception escaping the entry becomes an "Exception in thread "main"" report on
 * standard error and status 1. Each test runs a lambda entry through run and compares the status
 * and the captured standard error text.
 */
#include "startup.hpp"
#include "failure.hpp"
#include "fake_win32.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace launcher {
namespace {

using testing::FakeWin32;

struct Outcome {
    int status;
    std::string errors;
};

// run passes an empty argument span.
Outcome run(EntryPoint entry, FakeWin32& api)
{
    Outcome outcome{};
    outcome.status = run_entry(entry, {}, api);
    outcome.errors = api.written[api.std_error];
    return outcome;
}

TEST(Startup, TakesTheStandardErrorHandleOnceBeforeTheEntry)
{
    FakeWin32 api;
    const Outcome outcome = run(
        [](std::span<char* const>, Win32Api& seam, ErrorStream&) {
            // The entry sees the handle already taken and takes it no more.
            auto& fake = static_cast<FakeWin32&>(seam);
            // -12 is STD_ERROR_HANDLE; any other call history returns 7 so the status check fails.
            return fake.calls.size() == 1 &&
                           fake.calls[0] == "GetStdHandle(" + std::to_string(-12) + ")"
                       ? 0
                       : 7;
        },
        api);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
}

TEST(Startup, PassesOnTheEntrysStatus)
{
    FakeWin32 api;
    EXPECT_EQ(run([](std::span<char* const>, Win32Api&, ErrorStream&) { return 1; }, api).status,
              1);
}

// what labels the case in failure output; report is the exact text expected on standard error.
struct FatalCase {
    const char* what;
    EntryPoint entry;
    const char* report;
};

class StartupFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartupFatal, WritesTheUncaughtReportAndEndsWithStatusOne)
{
    FakeWin32 api;
    const Outcome outcome = run(GetParam().entry, api);
    EXPECT_EQ(outcome.status, 1) << GetParam().what;
    EXPECT_EQ(outcome.errors, GetParam().report) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartupFatal,
    ::testing::Values(
        FatalCase{"failure record of the fatal class",
                  [](std::span<char* const>, Win32Api&, ErrorStream&) -> int {
                      // A Failure of the internal kind prints as InternalError with its message in
                      // code page 936 bytes, followed by its own frames.
                      throw Failure(FailureKind::internal, L"broken \u4E2D",
                                    {L"Inner.call", L"StartM.main"});
                  },
                  "Exception in thread \"main\" InternalError: broken \xD6\xD0\r\n"
                  "\tat Inner.call\r\n\tat StartM.main\r\n"},
        FatalCase{
            "exhausted memory",
            [](std::span<char* const>, Win32Api&, ErrorStream&) -> int { throw std::bad_alloc(); },
            "Exception in thread \"main\" OutOfMemoryError\r\n\tat StartM.main\r\n"},
        FatalCase{"any other exception",
                  [](std::span<char* const>, Win32Api&, ErrorStream&) -> int {
                      // The exception's own what() text does not appear in the report.
                      throw std::logic_error("unexpected");
                  },
                  "Exception in thread \"main\" InternalError\r\n\tat StartM.main\r\n"}));

TEST(Startup, AnUncaughtFailureWithStandardErrorInvalidStillEndsWithStatusOne)
{
    FakeWin32 api;
    api.std_error = INVALID_HANDLE_VALUE;
    const Outcome outcome =
        run([](std::span<char* const>, Win32Api&, ErrorStream&) -> int { throw std::bad_alloc(); },
            api);
    EXPECT_EQ(outcome.status, 1);
    // With standard error invalid nothing is written at all, yet the status is still 1.
    EXPECT_TRUE(api.calls_of("WriteFile").empty());
}

}  // namespace
}  // namespace launcher
