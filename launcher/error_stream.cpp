/*
 * Sends pieces of the launcher's standard error through WriteFile. write puts any held-back
 * remainder in front of the new piece, hands the joined text to write_all, and keeps what is left
 * unwritten only while it is under hold_back_limit bytes. For example, 10 held bytes followed by a
 * 200-byte piece that fails outright leave 210 bytes, so both are dropped.
 */
#include "error_stream.hpp"

#include <algorithm>
#include <climits>

namespace launcher {

std::string_view ErrorStream::write_all(std::string_view data)
{
    // With no stream, nothing is written; write then holds short text until it reaches the limit.
    if (handle_ == INVALID_HANDLE_VALUE) {
        return data;
    }
    while (!data.empty()) {
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), INT_MAX));
        DWORD written = 0;
        // A write that claims success but moves nothing would repeat forever,
        // so it counts as failed.
        if (api_.WriteFile(handle_, data.data(), size, &written, nullptr) == FALSE ||
            written == 0) {
            return data;
        }
        // The min keeps a count above the size asked for from running past the end.
        data.remove_prefix(std::min<std::size_t>(written, data.size()));
    }
    return data;
}

void ErrorStream::write(std::string_view piece)
{
    std::string pending;
    if (!held_.empty()) {
        pending = std::move(held_);
        held_.clear();
        pending.append(piece);
        piece = pending;
    }
    const std::string_view rest = write_all(piece);
    if (!rest.empty() && rest.size() < hold_back_limit) {
        held_.assign(rest);
    }
}

}  // namespace launcher
