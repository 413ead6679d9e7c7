#pragma once

#include "win32_api.hpp"

#include <string>
#include <string_view>

namespace launcher {

// Encodes text as Windows code page 936 whatever the console, locale or
// system code pages say. A character the code page lacks becomes one "?":
// a surrogate pair as a whole, a lone surrogate, U+FFFD and U+00A0 among them.
[[nodiscard]] std::string to_cp936(Win32Api& api, std::wstring_view text);

}  // namespace launcher
