#pragma once

#include "win32_api.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// The full path of the running executable, read whole whatever its length
// and characters; empty when the system gives none.
[[nodiscard]] std::optional<std::wstring> executable_path(Win32Api& api);

// Rewrites separators only: leading separators before a drive letter go,
// a network prefix keeps two, other runs of "\" and "/" become one "\", and a
// trailing one goes unless it follows "X:" or is all the path is. Nothing
// else is touched and the file system is not consulted.
[[nodiscard]] std::wstring normalize_path(std::wstring_view path);

// The text before the last backslash of a normalised path; a drive root keeps
// its backslash. Empty when the path names no folder.
[[nodiscard]] std::optional<std::wstring> folder_of(std::wstring_view normalized);

}  // namespace launcher
