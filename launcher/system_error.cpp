/*
 * Builds the text for a failed system call: the call name and its error number, with the system's
 * own description when FormatMessageW gives one that fits a fixed buffer. The finished message
 * goes to UTF-8 and back. A message that does not fit the UTF-8 room, or that fails either
 * conversion, is replaced by a fixed fallback text. trim_system_text strips the line ending and
 * full stop the system puts on its descriptions.
 */
#include "system_error.hpp"

#include "decimal.hpp"

#include <array>
#include <optional>

namespace launcher {
namespace {

constexpr DWORD system_text_capacity = 256;
// The room the message has in its UTF-8 form.
constexpr int utf8_capacity = 712;
constexpr std::wstring_view secondary_error = L"Secondary error while OS message extraction";

[[nodiscard]] std::optional<std::wstring> system_text(Win32Api& api, DWORD error)
{
    std::array<wchar_t, system_text_capacity> buffer{};
    const DWORD length =
        api.FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, buffer.data(), system_text_capacity, nullptr);
    // A zero result, or one that reaches the capacity, leads to the "failed, error=<n>" form.
    if (length == 0 || length >= system_text_capacity) {
        return std::nullopt;
    }
    return std::wstring(trim_system_text(std::wstring_view(buffer.data(), length)));
}

// The message passes through its UTF-8 form, which must fit its room.
[[nodiscard]] std::wstring through_utf8(Win32Api& api, const std::wstring& message)
{
    std::array<char, utf8_capacity> utf8{};
    const int bytes =
        api.WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()),
                                utf8.data(), utf8_capacity, nullptr, nullptr);
    if (bytes <= 0) {
        return std::wstring(secondary_error);
    }
    // bytes is enough room for the way back, because UTF-8 never uses fewer bytes than UTF-16 uses
    // units.
    std::wstring back(static_cast<std::size_t>(bytes), L'\0');
    const int units = api.MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, back.data(), bytes);
    if (units <= 0) {
        return std::wstring(secondary_error);
    }
    back.resize(static_cast<std::size_t>(units));
    return back;
}

}  // namespace

std::wstring_view trim_system_text(std::wstring_view text) noexcept
{
    if (text.size() <= 3) {
        return text;
    }
    // Order matters here. "Access is denied.\r\n" loses "\n", then "\r", then ".", and becomes
    // "Access is denied". A text ending in ".\n" loses both its line feed and its full stop.
    for (const wchar_t ending : {L'\n', L'\r', L'.'}) {
        if (!text.empty() && text.back() == ending) {
            text.remove_suffix(1);
        }
    }
    return text;
}

// Error 5 for a call named CreatePipe gives "CreatePipe error=5, Access is denied". Error
// 0x80070005 shows as -2147024891.
std::wstring system_error_message(Win32Api& api, std::wstring_view call, DWORD error)
{
    // The number is shown signed, as the system's HRESULT-style codes expect.
    const std::wstring number = decimal(static_cast<int>(error));
    std::wstring message(call);
    if (const std::optional<std::wstring> text = system_text(api, error)) {
        message += L" error=";
        message += number;
        message += L", ";
        message += *text;
    } else {
        message += L" failed, error=";
        message += number;
    }
    return through_utf8(api, message);
}

}  // namespace launcher
