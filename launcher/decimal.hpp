#pragma once

#include <charconv>
#include <string>

namespace launcher {

// Signed decimal digits, without the locale machinery of the stream and
// printf families.
[[nodiscard]] inline std::wstring decimal(long long value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::wstring(digits, result.ptr);
}

}  // namespace launcher
