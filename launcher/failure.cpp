/*
 * Classifies failure kinds, names them for the report, and builds Failure records. raised_here
 * takes the chain of CallFrames active at the moment it is called, so a failure's trace shows
 * where it was created, not where it is caught.
 */
#include "failure.hpp"

#include "call_trace.hpp"

#include <utility>

namespace launcher {

bool is_ordinary(FailureKind kind) noexcept
{
    return kind == FailureKind::missing_value || kind == FailureKind::input_output;
}

std::wstring_view kind_name(FailureKind kind) noexcept
{
    switch (kind) {
        case FailureKind::missing_value:
            return L"MissingValueFailure";
        case FailureKind::input_output:
            return L"InputOutputFailure";
        case FailureKind::out_of_memory:
            return L"OutOfMemoryError";
        case FailureKind::stack_overflow:
            return L"StackOverflowError";
        case FailureKind::internal:
            // Both internal and any value outside the enumerators fall through to InternalError.
            break;
    }
    return L"InternalError";
}

Failure::Failure(FailureKind kind, std::optional<std::wstring> message,
                 std::vector<std::wstring_view> trace, std::shared_ptr<const Failure> cause)
    : kind_(kind), message_(std::move(message)), trace_(std::move(trace)), cause_(std::move(cause))
{
}

Failure Failure::raised_here(FailureKind kind, std::optional<std::wstring> message,
                             std::shared_ptr<const Failure> cause)
{
    return {kind, std::move(message), CallFrame::current_trace(), std::move(cause)};
}

const char* Failure::what() const noexcept
{
    // The report is built from kind, message and trace; this text carries none of them.
    return "launcher failure";
}

}  // namespace launcher
