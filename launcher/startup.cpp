#include "startup.hpp"

#include "failure.hpp"
#include "failure_report.hpp"

#include <new>
#include <string_view>

namespace launcher {
namespace {

constexpr std::wstring_view main_frame = L"StartM.main";
// Room kept on the stack for the report after the stack is exhausted.
constexpr ULONG stack_reserve = 64 * 1024;
constexpr int status_failed = 1;

// Where the stack-overflow handler writes; set while an entry runs.
ErrorStream* current_errors = nullptr;

// Writes the uncaught-failure report; a failure while writing it (memory,
// most likely) leaves the report unwritten but the status unchanged.
void report_uncaught(ErrorStream& errors, FailureKind kind) noexcept
{
    try {
        write_uncaught_failure_report(errors, Failure(kind, std::nullopt, {main_frame}));
    } catch (...) {
        // Nothing is left to report with; the exit status still tells.
    }
}

// An exhausted stack is a structured exception, not a C++ one: it is caught
// first, before any frame's handler, and ends the process where it stands.
LONG CALLBACK on_stack_overflow(EXCEPTION_POINTERS* exception) noexcept
{
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW ||
        current_errors == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    report_uncaught(*current_errors, FailureKind::stack_overflow);
    ::ExitProcess(status_failed);
}

// The structured-exception handler stays installed only while the entry runs.
class StackOverflowGuard {
public:
    explicit StackOverflowGuard(ErrorStream& errors) noexcept : handler_(install(errors)) {}
    StackOverflowGuard(const StackOverflowGuard&) = delete;
    StackOverflowGuard& operator=(const StackOverflowGuard&) = delete;
    StackOverflowGuard(StackOverflowGuard&&) = delete;
    StackOverflowGuard& operator=(StackOverflowGuard&&) = delete;
    ~StackOverflowGuard()
    {
        if (handler_ != nullptr) {
            static_cast<void>(::RemoveVectoredExceptionHandler(handler_));
        }
        current_errors = nullptr;
    }

private:
    [[nodiscard]] static void* install(ErrorStream& errors) noexcept
    {
        current_errors = &errors;
        ULONG reserve = stack_reserve;
        // Without the reserve the report may not be written, but the
        // process still ends on the overflow: nothing to fail for.
        static_cast<void>(::SetThreadStackGuarantee(&reserve));
        return ::AddVectoredExceptionHandler(1, on_stack_overflow);
    }

    void* handler_;
};

}  // namespace

int run_entry(EntryPoint entry, std::span<char* const> args, Win32Api& api)
{
    ErrorStream errors(api, api.GetStdHandle(STD_ERROR_HANDLE));
    const StackOverflowGuard guard(errors);
    try {
        return entry(args, api, errors);
    } catch (const Failure& failure) {
        try {
            write_uncaught_failure_report(errors, failure);
        } catch (...) {
            // As in report_uncaught: the status is all that is left.
        }
    } catch (const std::bad_alloc&) {
        report_uncaught(errors, FailureKind::out_of_memory);
    } catch (...) {
        report_uncaught(errors, FailureKind::internal);
    }
    return status_failed;
}

}  // namespace launcher
