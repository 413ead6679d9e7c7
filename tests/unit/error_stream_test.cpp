/*
 * Drives ErrorStream with FakeWin32's scripted WriteFile results to fix how partial, failed and
 * empty writes are continued, held back or dropped.
 */
#include "error_stream.hpp"
#include "fake_win32.hpp"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

using testing::FakeWin32;

// With results 3, 2, 10 on eight bytes: 3 written leaves 5, 2 written leaves 3, and 10 is clamped
// to those 3, so each call asks for exactly what remains.
TEST(ErrorStream, ContinuesPartialWritesWithTheRemainingBytes)
{
    FakeWin32 api;
    api.write_results = {3, 2, 10};
    ErrorStream out(api, api.std_error);
    out.write("abcdefgh");
    EXPECT_EQ(api.written[api.std_error], "abcdefgh");
    EXPECT_EQ(api.calls,
              (std::vector<std::string>{"WriteFile(0x13,size=8)", "WriteFile(0x13,size=5)",
                                        "WriteFile(0x13,size=3)"}));
}

// The one nullopt fails "first". The script then runs out, so the next write succeeds whole with
// the held bytes in front.
TEST(ErrorStream, HoldsBackAShortPieceAndSendsItAheadOfTheNext)
{
    FakeWin32 api;
    api.write_results = {std::nullopt};
    ErrorStream out(api, api.std_error);
    out.write("first");
    EXPECT_EQ(api.written[api.std_error], "");
    out.write("\r\n");
    EXPECT_EQ(api.written[api.std_error], "first\r\n");
}

TEST(ErrorStream, DropsALongPieceThatCannotBeWritten)
{
    FakeWin32 api;
    api.write_results = {std::nullopt};
    ErrorStream out(api, api.std_error);
    out.write(std::string(ErrorStream::hold_back_limit, 'x'));
    out.write("next");
    EXPECT_EQ(api.written[api.std_error], "next");
}

// Four of the eight bytes go out and the rest fails and is held; "efgh" then travels ahead of "!".
TEST(ErrorStream, HoldsBackTheShortRestOfAPartlyWrittenPiece)
{
    FakeWin32 api;
    api.write_results = {4, std::nullopt};
    ErrorStream out(api, api.std_error);
    out.write("abcdefgh");
    EXPECT_EQ(api.written[api.std_error], "abcd");
    out.write("!");
    EXPECT_EQ(api.written[api.std_error], "abcdefgh!");
}

// A result of 0 succeeds with nothing written. The single recorded call shows that the stream
// stops instead of repeating the write, and the three bytes are held for the next one.
TEST(ErrorStream, AWriteOfNothingCountsAsFailedRatherThanLoopingForever)
{
    FakeWin32 api;
    api.write_results = {0};
    ErrorStream out(api, api.std_error);
    out.write("abc");
    EXPECT_EQ(api.calls_of("WriteFile").size(), 1U);
    out.write("d");
    EXPECT_EQ(api.written[api.std_error], "abcd");
}

// The first failure holds the 100 bytes, which are short enough to keep.
TEST(ErrorStream, HeldBytesThatKeepFailingAreDroppedOnceTooLong)
{
    FakeWin32 api;
    api.write_results = {std::nullopt, std::nullopt};
    ErrorStream out(api, api.std_error);
    out.write(std::string(100, 'a'));
    out.write(std::string(30, 'b'));  // 130 held-plus-new bytes fail: dropped
    out.write("c");
    EXPECT_EQ(api.written[api.std_error], "c");
}

TEST(ErrorStream, AnInvalidHandleIsNeverWrittenToAndWritingReturns)
{
    FakeWin32 api;
    ErrorStream out(api, INVALID_HANDLE_VALUE);
    out.write("abc");
    out.write("\r\n");
    EXPECT_TRUE(api.calls_of("WriteFile").empty());
    EXPECT_TRUE(api.written.empty());
}

TEST(ErrorStream, AnEmptyPieceWritesNothing)
{
    FakeWin32 api;
    ErrorStream out(api, api.std_error);
    out.write("");
    EXPECT_TRUE(api.calls_of("WriteFile").empty());
}

TEST(ErrorStream, WritesWithoutOverlappedStructure)
{
    FakeWin32 api;
    ErrorStream out(api, api.std_error);
    out.write("x");
    EXPECT_EQ(api.calls, std::vector<std::string>{"WriteFile(0x13,size=1)"});
}

}  // namespace
}  // namespace launcher
