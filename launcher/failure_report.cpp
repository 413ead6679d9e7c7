/*
 * Writes a failure and its chain of causes to standard error in code page 936, one line at a time.
 * Each failure gives a line with its kind and message, then one "\tat" line per call, innermost
 * first. Each cause's trace is compared with the trace of the failure just above it in the chain,
 * and the outer calls they share are folded into a single "... N more" line.
 */
#include "failure_report.hpp"

#include "cp936.hpp"
#include "decimal.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace launcher {
namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::wstring_view uncaught_prefix = L"Exception in thread \"main\" ";
constexpr std::wstring_view caused_by = L"Caused by: ";
constexpr std::wstring_view call_indent = L"\tat ";

// Each line goes out as soon as it is formed: its text, then its line end.
void write_line(ErrorStream& out, std::wstring_view text)
{
    out.write(to_cp936(out.api(), text));
    out.write(line_end);
}

[[nodiscard]] std::wstring failure_text(std::wstring_view lead, const Failure& failure)
{
    std::wstring text(lead);
    text += kind_name(failure.kind());
    if (failure.message()) {
        text += L": ";
        text += *failure.message();
    }
    return text;
}

// How many calls the two traces share, counted pair by pair from their
// outer ends.
[[nodiscard]] std::size_t shared_outer_calls(std::span<const std::wstring_view> inner,
                                             std::span<const std::wstring_view> outer) noexcept
{
    // With inner {c, b, a} and outer {d, b, a}, a matches a and b matches b, then c differs from
    // d, so the result is 2.
    std::size_t shared = 0;
    while (shared < inner.size() && shared < outer.size() &&
           inner[inner.size() - 1 - shared] == outer[outer.size() - 1 - shared]) {
        ++shared;
    }
    return shared;
}

void write_calls(ErrorStream& out, std::span<const std::wstring_view> calls)
{
    for (const std::wstring_view call : calls) {
        std::wstring line(call_indent);
        line += call;
        write_line(out, line);
    }
}

}  // namespace

void write_failure_report(ErrorStream& out, const Failure& failure)
{
    // The top failure's line has no lead; only causes get "Caused by: ".
    write_line(out, failure_text({}, failure));
    write_calls(out, failure.trace());

    const Failure* caused = &failure;
    for (const Failure* cause = failure.cause(); cause != nullptr; cause = cause->cause()) {
        write_line(out, failure_text(caused_by, *cause));
        const std::span<const std::wstring_view> calls = cause->trace();
        const std::size_t shared = shared_outer_calls(calls, caused->trace());
        // Since shared never exceeds calls.size(), this keeps the innermost calls that are not
        // shared. For the example above, that is c alone, followed by "... 2 more".
        write_calls(out, calls.first(calls.size() - shared));
        if (shared > 0) {
            std::wstring line = L"\t... ";
            line += decimal(static_cast<long long>(shared));
            line += L" more";
            write_line(out, line);
        }
        // The next cause is compared with this cause, not with the top failure.
        caused = cause;
    }
}

void write_uncaught_failure_report(ErrorStream& out, const Failure& failure)
{
    // No line end follows, so the prefix and the failure's first line come out as one line.
    out.write(to_cp936(out.api(), uncaught_prefix));
    write_failure_report(out, failure);
}

}  // namespace launcher
