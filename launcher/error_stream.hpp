#pragma once

#include "win32_api.hpp"

#include <string>
#include <string_view>

namespace launcher {

// The launcher's standard error, written piece by piece with WriteFile.
// Writing never fails: a piece that cannot be written now is held back and
// sent ahead of the next one when it is short, and dropped when it is long.
class ErrorStream {
public:
    // Pieces shorter than this are held back after a failed write.
    static constexpr std::size_t hold_back_limit = 128;

    ErrorStream(Win32Api& api, HANDLE handle) noexcept : api_(api), handle_(handle) {}

    void write(std::string_view piece);

    [[nodiscard]] Win32Api& api() const noexcept { return api_; }

private:
    // Writes all of data; returns what could not be written.
    [[nodiscard]] std::string_view write_all(std::string_view data);

    Win32Api& api_;
    HANDLE handle_;
    std::string held_;
};

}  // namespace launcher
