#pragma once

#include "win32_api.hpp"

#include <utility>

namespace launcher {

// The empty value of a kind of handle: pipe ends start out and fail as
// INVALID_HANDLE_VALUE, process and thread handles as null.
struct NullIsEmpty {
    static HANDLE empty() noexcept { return nullptr; }
};
struct InvalidIsEmpty {
    static HANDLE empty() noexcept { return INVALID_HANDLE_VALUE; }
};

// Owns one handle and closes it through the seam. Neither empty value is
// ever closed. Ownership moves on only by move or by release().
template <class Empty>
class UniqueHandle {
public:
    explicit UniqueHandle(Win32Api& api, HANDLE handle = Empty::empty()) noexcept
        : api_(&api), handle_(handle)
    {
    }
    UniqueHandle(UniqueHandle&& other) noexcept
        : api_(other.api_), handle_(std::exchange(other.handle_, Empty::empty()))
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            api_ = other.api_;
            handle_ = std::exchange(other.handle_, Empty::empty());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] HANDLE get() const noexcept { return handle_; }
    [[nodiscard]] bool owns() const noexcept
    {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }

    // For calls that fill the handle in; only while empty.
    [[nodiscard]] HANDLE* out() noexcept { return &handle_; }

    void reset() noexcept
    {
        if (owns()) {
            // Nothing useful can follow a failed close: the handle is gone
            // from our hands either way.
            static_cast<void>(api_->CloseHandle(handle_));
        }
        handle_ = Empty::empty();
    }

    [[nodiscard]] HANDLE release() noexcept { return std::exchange(handle_, Empty::empty()); }

private:
    Win32Api* api_;
    HANDLE handle_;
};

using PipeEnd = UniqueHandle<InvalidIsEmpty>;
using KernelHandle = UniqueHandle<NullIsEmpty>;

}  // namespace launcher
