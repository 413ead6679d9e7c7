/*
 * Tests trim_system_text and system_error_message. system_error_message takes a call name and an
 * error number the caller already read, asks FormatMessageW for the system's text into 256 wide
 * characters, trims it and builds "<call> error=<n>, <text>". With no text it gives "<call>
 * failed, error=<n>", and a message past 712 UTF-8 bytes becomes a fixed secondary text. Numbers
 * print as signed 32-bit values, and narrow turns wide results into UTF-8 strings for comparison.
 */
#include "system_error.hpp"

#include "fake_win32.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {
namespace {

using testing::FakeWin32;
using testing::narrow;

// name becomes the test's name through the generator lambda of the suite.
struct TrimCase {
    const char* name;
    std::wstring_view text;
    std::wstring_view trimmed;
};

class TrimSystemText : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimSystemText, RemovesLineFeedThenReturnThenFullStopOnce)
{
    EXPECT_EQ(narrow(trim_system_text(GetParam().text)), narrow(GetParam().trimmed));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TrimSystemText,
    ::testing::Values(
        // Three characters or fewer are never touched, whatever they end in.
        TrimCase{"OneFullStop", L".", L"."}, TrimCase{"OneLineFeed", L"\n", L"\n"},
        TrimCase{"TwoLineBreak", L"\r\n", L"\r\n"}, TrimCase{"ThreeAll", L".\r\n", L".\r\n"},
        TrimCase{"ThreeLetterStop", L"ab.", L"ab."}, TrimCase{"Empty", L"", L""},
        // From four characters on.
        TrimCase{"FullLineBreak", L"File not found.\r\n", L"File not found"},
        TrimCase{"FourAll", L"X.\r\n", L"X"}, TrimCase{"FourStops", L"....", L"..."},
        TrimCase{"LineBreakOnly", L"Denied\r\n", L"Denied"},
        TrimCase{"LineFeedOnly", L"Denied\n", L"Denied"},
        TrimCase{"ReturnOnly", L"Denied\r", L"Denied"},
        TrimCase{"FullStopOnly", L"Denied.", L"Denied"},
        TrimCase{"StopThenLineFeed", L"Denied.\n", L"Denied"},
        TrimCase{"StopThenReturn", L"Denied.\r", L"Denied"},
        // Each ending goes at most once, in the order line feed, return, stop.
        TrimCase{"TwoLineFeeds", L"Denied\n\n", L"Denied\n"},
        TrimCase{"TwoLineBreaks", L"Denied\r\n\r\n", L"Denied\r\n"},
        TrimCase{"TwoStops", L"Denied..\r\n", L"Denied."},
        TrimCase{"ReturnBeforeStop", L"Denied\r.\n", L"Denied\r"},
        TrimCase{"LineFeedBeforeReturn", L"Denied\n\r", L"Denied\n"},
        TrimCase{"StopBeforeLineBreakPair", L"Denied.\n\r\n", L"Denied.\n"},
        TrimCase{"FourLineBreaks", L"\r\n\r\n", L"\r\n"},
        // Other endings and inner insert markers stay.
        TrimCase{"InsertMarkerKept", L"The file %1 is missing.\r\n", L"The file %1 is missing"},
        TrimCase{"InsertAtEnd", L"Cannot open %1", L"Cannot open %1"},
        TrimCase{"Exclamation", L"Denied!\r\n", L"Denied!"},
        TrimCase{"TrailingSpace", L"Denied ", L"Denied "},
        TrimCase{"TrailingTab", L"Denied.\t", L"Denied.\t"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MessageCase {
    const char* name;
    DWORD error;
    std::optional<std::wstring> system_text;
    std::string message;
};

class SystemErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SystemErrorMessage, NamesTheCallTheNumberAndTheTrimmedText)
{
    FakeWin32 api;
    // Clearing the fake's texts leaves only this case's text; nullopt means the system has none
    // for the number.
    api.system_texts.clear();
    if (GetParam().system_text) {
        api.system_texts[GetParam().error] = *GetParam().system_text;
    }
    EXPECT_EQ(narrow(system_error_message(api, L"CreateProcess", GetParam().error)),
              GetParam().message);
    // The number was read by the caller: reading it again here could give a
    // value some later call left behind.
    EXPECT_TRUE(api.calls_of("GetLastError").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SystemErrorMessage,
    ::testing::Values(
        MessageCase{"WithText", 2, L"The system cannot find the file specified.\r\n",
                    "CreateProcess error=2, The system cannot find the file specified"},
        MessageCase{"WithoutText", 1450, std::nullopt, "CreateProcess failed, error=1450"},
        MessageCase{"ErrorZero", 0, std::nullopt, "CreateProcess failed, error=0"},
        MessageCase{"ShortTextUnchanged", 7, L"ok.", "CreateProcess error=7, ok."},
        MessageCase{"ShortLineBreakUnchanged", 7, L".\r\n", "CreateProcess error=7, .\r\n"},
        MessageCase{"InsertMarkerKept", 1392, L"The file %1 is corrupt.\r\n",
                    "CreateProcess error=1392, The file %1 is corrupt"},
        MessageCase{"OtherEndingKept", 5, L"Access is denied!\r\n",
                    "CreateProcess error=5, Access is denied!"},
        MessageCase{"HighBitNumberIsSigned", 0x80070005, L"Access is denied.\r\n",
                    "CreateProcess error=-2147024891, Access is denied"},
        MessageCase{"HighBitNumberWithoutText", 0x80070005, std::nullopt,
                    "CreateProcess failed, error=-2147024891"},
        MessageCase{"AllBitsIsMinusOne", 0xFFFFFFFF, std::nullopt,
                    "CreateProcess failed, error=-1"},
        MessageCase{"LargestPositive", 0x7FFFFFFF, std::nullopt,
                    "CreateProcess failed, error=2147483647"},
        MessageCase{"ChineseText", 5, L"拒绝访问。\r\n", "CreateProcess error=5, 拒绝访问。"},
        MessageCase{"OutsideBasicPlane", 5, L"Denied \U0001F512.\r\n",
                    "CreateProcess error=5, Denied \U0001F512"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemErrorMessage, AsksTheSystemForItsTextAndConvertsIntoTheUtf8Room)
{
    FakeWin32 api;
    static_cast<void>(system_error_message(api, L"CreatePipe", 2));
    EXPECT_EQ(
        api.calls_of("FormatMessageW"),
        std::vector<std::string>{"FormatMessageW(flags=0x1200,nosource,id=2,lang=0,size=256)"});
    EXPECT_EQ(api.calls_of("WideCharToMultiByte"),
              std::vector<std::string>{"WideCharToMultiByte(65001,flags=0,size=712)"});
}

TEST(SystemErrorMessage, FailedLookUpOfTheTextGivesTheFailedForm)
{
    FakeWin32 api;
    api.fail("FormatMessageW", ERROR_RESOURCE_LANG_NOT_FOUND);
    // A failed look-up falls back to the same form as a number with no text.
    EXPECT_EQ(narrow(system_error_message(api, L"CreatePipe", 2)), "CreatePipe failed, error=2");
}

// The system's text must fit 256 wide characters with its terminator.
TEST(SystemErrorMessage, TextOfTheWholeBufferIsKeptOneMoreIsNone)
{
    FakeWin32 api;
    // 255 characters plus the terminator fill the 256 exactly; 256 leave no room for it.
    api.system_texts[30] = std::wstring(255, L'a');
    api.system_texts[31] = std::wstring(256, L'a');
    EXPECT_EQ(narrow(system_error_message(api, L"CreateProcess", 30)),
              "CreateProcess error=30, " + std::string(255, 'a'));
    EXPECT_EQ(narrow(system_error_message(api, L"CreateProcess", 31)),
              "CreateProcess failed, error=31");
}

// The whole message is replaced by this text, not cut short.
constexpr std::string_view secondary = "Secondary error while OS message extraction";

// "CreateProcess error=5, " takes 23 bytes; each of these characters three.
[[nodiscard]] std::wstring cjk(std::size_t count)
{
    return std::wstring(count, L'\x4E2D');
}

struct Utf8RoomCase {
    const char* name;
    std::wstring system_text;
    std::size_t utf8_bytes;  // of the whole message, for the reader
    bool kept;
};

class SystemErrorUtf8Room : public ::testing::TestWithParam<Utf8RoomCase> {};

TEST_P(SystemErrorUtf8Room, MessageFitsSevenHundredTwelveBytesOrIsReplaced)
{
    FakeWin32 api;
    api.system_texts[5] = GetParam().system_text;
    const std::string whole = "CreateProcess error=5, " + narrow(GetParam().system_text);
    // Checks the case's own byte count before the call under test.
    ASSERT_EQ(whole.size(), GetParam().utf8_bytes);
    EXPECT_EQ(narrow(system_error_message(api, L"CreateProcess", 5)),
              GetParam().kept ? whole : std::string(secondary));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SystemErrorUtf8Room,
    ::testing::Values(Utf8RoomCase{"ExactlyFull", cjk(229) + L"ab", 712, true},
                      Utf8RoomCase{"OneByteOver", cjk(229) + L"abc", 713, false},
                      Utf8RoomCase{"TwoHundredFiftyWide", cjk(250), 773, false},
                      Utf8RoomCase{"FullEndingOutsideBasicPlane", cjk(228) + L"a\U00020000", 712,
                                   true},
                      Utf8RoomCase{"PlaneTwoAcrossTheEnd", cjk(229) + L"\U00020000", 714, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace launcher
