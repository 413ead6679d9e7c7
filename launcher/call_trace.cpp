#include "call_trace.hpp"

namespace launcher {
namespace {

// The launcher runs its logic on one thread only, so a plain static is the
// innermost frame; a thread-local would pull in emulated TLS for nothing.
const CallFrame* innermost = nullptr;

}  // namespace

CallFrame::CallFrame(std::wstring_view description) noexcept
    : description_(description), caller_(innermost)
{
    innermost = this;
}

CallFrame::~CallFrame()
{
    innermost = caller_;
}

std::vector<std::wstring_view> CallFrame::current_trace()
{
    std::vector<std::wstring_view> trace;
    for (const CallFrame* frame = innermost; frame != nullptr; frame = frame->caller_) {
        trace.push_back(frame->description_);
    }
    return trace;
}

}  // namespace launcher
