#include "cp936.hpp"

#include <array>
#include <climits>
#include <cstddef>

namespace launcher {
namespace {

constexpr UINT code_page_936 = 936;
constexpr char unmapped = '?';
// For a double-byte code page the default character is read as a string of
// up to two bytes, so it must end with a zero of its own.
constexpr std::array<char, 2> unmapped_text{unmapped, '\0'};
constexpr char euro_sign = '\x80';

[[nodiscard]] bool is_high_surrogate(wchar_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}
[[nodiscard]] bool is_low_surrogate(wchar_t c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Appends the conversion of a run that holds no character handled by hand.
void append_converted(Win32Api& api, std::wstring_view run, std::string& out)
{
    if (run.empty()) {
        return;
    }
    // The longest encoding of one UTF-16 unit in code page 936 is two bytes.
    const std::size_t start = out.size();
    out.resize(start + run.size() * 2);
    BOOL used_default = FALSE;
    const int written = api.WideCharToMultiByte(
        code_page_936, WC_NO_BEST_FIT_CHARS, run.data(), static_cast<int>(run.size()),
        out.data() + start, static_cast<int>(run.size() * 2), unmapped_text.data(), &used_default);
    if (written <= 0) {
        // The code page is always there on Windows; should it fail, the run is
        // shown as unknown characters rather than lost.
        out.resize(start);
        out.append(run.size(), unmapped);
        return;
    }
    out.resize(start + static_cast<std::size_t>(written));
}

}  // namespace

std::string to_cp936(Win32Api& api, std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t run_start = 0;
    const auto flush_run = [&](std::size_t end) {
        append_converted(api, text.substr(run_start, end - run_start), out);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        char replacement = 0;
        std::size_t width = 1;
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // The platform would write two "?" for the pair; it is one character.
            replacement = unmapped;
            width = 2;
        } else if (is_high_surrogate(c) || is_low_surrogate(c) || c == 0xFFFD || c == 0x00A0) {
            replacement = unmapped;
        } else if (c == 0x20AC) {
            replacement = euro_sign;
        } else {
            continue;
        }
        flush_run(i);
        out.push_back(replacement);
        i += width - 1;
        run_start = i + 1;
    }
    flush_run(text.size());
    return out;
}

}  // namespace launcher
