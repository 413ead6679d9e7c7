#pragma once

#include <array>
#include <charconv>
#include <string>

namespace launcher {

// Signed decimal digits, without the locale machinery of the stream and
// printf families.
[[nodiscard]] inline std::wstring decimal(long long value)
{
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return {digits.data(), result.ptr};
}

}  // namespace launcher
