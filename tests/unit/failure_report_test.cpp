/*
 * Checks failure reports as they reach standard error through ErrorStream and FakeWin32. A report
 * has the kind name and message, one "\tat" line per call, and "Caused by:" sections whose calls
 * shared with the enclosing failure fold into a "... N more" line. The tests also cover the code
 * page 936 encoding and the order of conversions and writes.
 */
#include "failure_report.hpp"
#include "fake_win32.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace launcher {
namespace {

using testing::FakeWin32;

// Writes through the stand-in and returns what reached standard error.
template <class Write>
std::string report_of(const Failure& failure, Write write)
{
    // Each report gets a fresh fake, so written holds only this report's bytes.
    FakeWin32 api;
    ErrorStream out(api, api.std_error);
    write(out, failure);
    return api.written[api.std_error];
}

std::string report_of(const Failure& failure)
{
    return report_of(failure, write_failure_report);
}

TEST(FailureReport, MissingValueInMainIsTwoLines)
{
    const Failure failure(FailureKind::missing_value, std::nullopt, {L"StartM.main"});
    EXPECT_EQ(report_of(failure), "MissingValueFailure\r\n\tat StartM.main\r\n");
}

// Shared calls are counted from the outer end against the failure directly enclosing each cause.
// The inner cause shares Outer.start and StartM.main with outer (2 more). innermost shares all
// three of inner's calls (3 more), which leaves only Deep.call shown.
TEST(FailureReport, NestedCausesLeaveOutTheCallsTheyShare)
{
    auto innermost = std::make_shared<const Failure>(
        FailureKind::input_output, L"deepest",
        std::vector<std::wstring_view>{L"Deep.call", L"Inner.call", L"Outer.start",
                                       L"StartM.main"});
    auto inner = std::make_shared<const Failure>(
        FailureKind::input_output, L"CreateProcess error=2, File not found",
        std::vector<std::wstring_view>{L"Inner.call", L"Outer.start", L"StartM.main"}, innermost);
    const Failure outer(FailureKind::input_output, L"Cannot run program \"cmd.exe\"",
                        {L"Outer.start", L"StartM.main"}, inner);
    EXPECT_EQ(report_of(outer),
              "InputOutputFailure: Cannot run program \"cmd.exe\"\r\n"
              "\tat Outer.start\r\n"
              "\tat StartM.main\r\n"
              "Caused by: InputOutputFailure: CreateProcess error=2, File not found\r\n"
              "\tat Inner.call\r\n"
              "\t... 2 more\r\n"
              "Caused by: InputOutputFailure: deepest\r\n"
              "\tat Deep.call\r\n"
              "\t... 3 more\r\n");
}

TEST(FailureReport, SharingStopsAtTheFirstDifferentCallFromTheOuterEnd)
{
    // "Same.name" matches by position only after the outer ends part ways.
    auto cause = std::make_shared<const Failure>(
        FailureKind::input_output, std::nullopt,
        std::vector<std::wstring_view>{L"Same.name", L"Other.call", L"StartM.main"});
    // Counting from the end, StartM.main matches and then Other.call and This.call differ. Only
    // one call is shared, so both Same.name lines are printed.
    const Failure failure(FailureKind::input_output, L"outer",
                          {L"Same.name", L"This.call", L"StartM.main"}, cause);
    EXPECT_EQ(report_of(failure),
              "InputOutputFailure: outer\r\n"
              "\tat Same.name\r\n"
              "\tat This.call\r\n"
              "\tat StartM.main\r\n"
              "Caused by: InputOutputFailure\r\n"
              "\tat Same.name\r\n"
              "\tat Other.call\r\n"
              "\t... 1 more\r\n");
}

TEST(FailureReport, NoMoreLineWhenNothingIsShared)
{
    auto cause = std::make_shared<const Failure>(FailureKind::missing_value, std::nullopt,
                                                 std::vector<std::wstring_view>{L"Elsewhere"});
    const Failure failure(FailureKind::input_output, L"m", {L"StartM.main"}, cause);
    EXPECT_EQ(report_of(failure),
              "InputOutputFailure: m\r\n\tat StartM.main\r\nCaused by: MissingValueFailure\r\n"
              "\tat Elsewhere\r\n");
}

TEST(FailureReport, UncaughtReportHasItsPrefixAsAPieceOfItsOwn)
{
    const Failure failure(FailureKind::out_of_memory, std::nullopt, {L"StartM.main"});
    FakeWin32 api;
    ErrorStream out(api, api.std_error);
    write_uncaught_failure_report(out, failure);
    // The sizes trace the pieces: 27 for the prefix with its trailing space, 16 for
    // OutOfMemoryError, 15 for the tab, "at " and StartM.main, and 2 for each CR LF.
    EXPECT_EQ(api.written[api.std_error],
              "Exception in thread \"main\" OutOfMemoryError\r\n\tat StartM.main\r\n");
    // Prefix, then each line's text and its line end as separate pieces,
    // each line converted only once the one before it is written. The room a
    // conversion takes is its own affair: only that it happens is kept.
    std::vector<std::string> sequence;
    for (const std::string& call : api.calls) {
        sequence.push_back(call.starts_with("WideCharToMultiByte(") ? "convert" : call);
    }
    EXPECT_EQ(sequence, (std::vector<std::string>{
                            "convert",
                            "WriteFile(0x13,size=27)",
                            "convert",
                            "WriteFile(0x13,size=16)",
                            "WriteFile(0x13,size=2)",
                            "convert",
                            "WriteFile(0x13,size=15)",
                            "WriteFile(0x13,size=2)",
                        }));
}

TEST(FailureReport, EncodesInCodePage936WithLineFeedsInMessagesKept)
{
    const Failure failure(FailureKind::input_output,
                          L"in \u4E2D\u6587 \u20AC\u00A0\uFFFD\U0001F600\nsecond",
                          {L"StartM.main"});
    EXPECT_EQ(report_of(failure),
              "InputOutputFailure: in \xD6\xD0\xCE\xC4 \x80???\nsecond\r\n\tat StartM.main\r\n");
}

TEST(FailureReport, NothingReachesAnInvalidHandleAndWritingReturns)
{
    const Failure failure(FailureKind::missing_value, std::nullopt, {L"StartM.main"});
    FakeWin32 api;
    ErrorStream out(api, INVALID_HANDLE_VALUE);
    // Both writers are tried on the invalid handle, and neither reaches WriteFile.
    write_failure_report(out, failure);
    write_uncaught_failure_report(out, failure);
    EXPECT_TRUE(api.calls_of("WriteFile").empty());
}

TEST(FailureReport, AFailedLineIsHeldBackAndArrivesBeforeTheNext)
{
    const Failure failure(FailureKind::missing_value, std::nullopt, {L"StartM.main"});
    FakeWin32 api;
    // Only the first write fails. Its line is held and sent ahead of the next, so the whole report
    // still arrives in order.
    api.write_results = {std::nullopt};
    ErrorStream out(api, api.std_error);
    write_failure_report(out, failure);
    EXPECT_EQ(api.written[api.std_error], "MissingValueFailure\r\n\tat StartM.main\r\n");
}

TEST(FailureReport, EveryKindHasADistinctName)
{
    // Each of the five kinds must add a name not already in the set.
    const FailureKind kinds[] = {FailureKind::missing_value, FailureKind::input_output,
                                 FailureKind::out_of_memory, FailureKind::stack_overflow,
                                 FailureKind::internal};
    std::set<std::wstring_view> names;
    for (const FailureKind kind : kinds) {
        EXPECT_TRUE(names.insert(kind_name(kind)).second) << testing::narrow(kind_name(kind));
    }
    // Only missing_value and input_output are ordinary; the other three kinds are not.
    EXPECT_TRUE(is_ordinary(FailureKind::missing_value));
    EXPECT_TRUE(is_ordinary(FailureKind::input_output));
    EXPECT_FALSE(is_ordinary(FailureKind::out_of_memory));
    EXPECT_FALSE(is_ordinary(FailureKind::stack_overflow));
    EXPECT_FALSE(is_ordinary(FailureKind::internal));
}

}  // namespace
}  // namespace launcher
