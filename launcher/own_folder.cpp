/*
 * Finds the running executable's path through the Win32Api seam, rewrites its separators into one
 * backslash form, and cuts it back to the folder that holds it. normalize_path must run before
 * folder_of, because folder_of looks only for backslashes and a leading "X:". Only executable_path
 * calls the system; the other two work on text alone.
 */
#include "own_folder.hpp"

#include <cstddef>

namespace launcher {
namespace {

// Longer than any path the system can hand over, so the loop always ends.
constexpr std::size_t max_path_units = 65536;

[[nodiscard]] bool is_separator(wchar_t c) noexcept
{
    return c == L'\\' || c == L'/';
}

[[nodiscard]] bool is_drive_letter(wchar_t c) noexcept
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

[[nodiscard]] bool starts_with_drive(std::wstring_view text) noexcept
{
    return text.size() >= 2 && is_drive_letter(text[0]) && text[1] == L':';
}

}  // namespace

std::optional<std::wstring> executable_path(Win32Api& api)
{
    const HMODULE self = api.GetModuleHandleW(nullptr);
    // The buffer starts at MAX_PATH and doubles: 260, 520, and so on up to 66560 after eight
    // doublings, the first size at or past max_path_units.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            api.GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::nullopt;
        }
        // A result that fills the buffer may have been cut: read again, larger.
        if (length < path.size() || path.size() >= max_path_units) {
            // A length equal to the size survives only at the cap, and then the possibly cut text
            // is returned as it stands.
            path.resize(length < path.size() ? length : path.size());
            return path;
        }
        path.assign(path.size() * 2, L'\0');
    }
}

std::wstring normalize_path(std::wstring_view path)
{
    std::size_t leading = 0;
    while (leading < path.size() && is_separator(path[leading])) {
        ++leading;
    }
    std::wstring out;
    out.reserve(path.size());
    std::size_t i = 0;
    // A drive after leading separators drops them, so "\\\C:\x" becomes "C:\x". Two or more
    // without a drive keep exactly two, so "//srv/share/" becomes "\\srv\share". A single one is
    // left for the loop.
    if (starts_with_drive(path.substr(leading))) {
        i = leading;
    } else if (leading >= 2) {
        out = L"\\\\";
        i = leading;
    }
    for (; i < path.size(); ++i) {
        if (!is_separator(path[i])) {
            out += path[i];
        } else if (out.empty() || out.back() != L'\\') {
            out += L'\\';
        }
    }
    const bool after_drive =
        out.size() >= 3 && out[out.size() - 2] == L':' && is_drive_letter(out[out.size() - 3]);
    const bool only_separators = out == L"\\" || out == L"\\\\";
    // "a\b\" becomes "a\b", while "C:\" and "\" keep their backslash.
    if (!out.empty() && out.back() == L'\\' && !after_drive && !only_separators) {
        out.pop_back();
    }
    return out;
}

std::optional<std::wstring> folder_of(std::wstring_view normalized)
{
    const std::size_t last = normalized.rfind(L'\\');
    if (last == std::wstring_view::npos) {
        return std::nullopt;
    }
    // "C:\x" and "C:\" both give "C:\". "\x" and "abc" give none.
    if (last == 2 && starts_with_drive(normalized)) {
        return std::wstring(normalized.substr(0, 3));
    }
    if (last == 0) {
        return std::nullopt;
    }
    return std::wstring(normalized.substr(0, last));
}

}  // namespace launcher
