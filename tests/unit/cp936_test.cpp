/*
 * Checks to_cp936 with one parameterised case per kind of character. Text within code page 936
 * keeps its bytes, and a character outside it that has no best fit becomes a single '?'.
 */
#include "cp936.hpp"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

struct EncodingCase {
    const char* what;
    std::wstring text;
    std::string bytes;
};

class Cp936Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Cp936Encoding, GivesTheBytesOfCodePage936)
{
    const EncodingCase& c = GetParam();
    EXPECT_EQ(to_cp936(system_api(), c.text), c.bytes) << c.what;
}

// A surrogate pair is one character and yields one '?'. Each lone surrogate also yields one '?',
// even a high one at the end. The split string literals stop the hex escape from also taking the
// following 'b', which is a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Characters, Cp936Encoding,
    ::testing::Values(EncodingCase{"ascii", L"InputOutputFailure: x", "InputOutputFailure: x"},
                      EncodingCase{"chinese", L"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
                      EncodingCase{"chinese among ascii", L"C:\\\u4E2D\\a", "C:\\\xD6\xD0\\a"},
                      EncodingCase{"euro is the single byte 0x80", L"1\u20AC", "1\x80"},
                      EncodingCase{"replacement character", L"a\uFFFDb", "a?b"},
                      EncodingCase{"no-break space has no best fit", L"a\u00A0b", "a?b"},
                      EncodingCase{"surrogate pair is one character", L"a\U0001F600b", "a?b"},
                      EncodingCase{"lone high surrogate",
                                   std::wstring(L"a\xD800"
                                                L"b"),
                                   "a?b"},
                      EncodingCase{"lone low surrogate",
                                   std::wstring(L"a\xDC00"
                                                L"b"),
                                   "a?b"},
                      EncodingCase{"high surrogate at the end", std::wstring(L"a\xD83D"), "a?"},
                      EncodingCase{"missing character, no best fit", L"\u0100", "?"},
                      EncodingCase{"line feed kept", L"a\nb", "a\nb"},
                      EncodingCase{"cyrillic is in the code page", L"\u0416", "\xA7\xA8"},
                      EncodingCase{"empty", L"", ""}));

}  // namespace
}  // namespace launcher
