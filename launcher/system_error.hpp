#pragma once

#include "win32_api.hpp"

#include <string>
#include <string_view>

namespace launcher {

// The message for a failed system call named `call`, whose error number was
// read right after the failure: "<call> error=<n>, <system text>", or
// "<call> failed, error=<n>" when the system has no text for the number.
[[nodiscard]] std::wstring system_error_message(Win32Api& api, std::wstring_view call, DWORD error);

// The system's text as the message shows it: for more than three characters,
// a final line feed, then carriage return, then full stop, each at most once.
[[nodiscard]] std::wstring_view trim_system_text(std::wstring_view text) noexcept;

}  // namespace launcher
