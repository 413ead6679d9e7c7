#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

enum class FailureKind : unsigned char {
    // The ordinary class: caught by StartM::main and reported.
    missing_value,
    input_output,
    // The fatal class: leaves StartM::main and ends the run with status 1.
    out_of_memory,
    stack_overflow,
    internal,
};

[[nodiscard]] bool is_ordinary(FailureKind kind) noexcept;

// The name of a kind as the report shows it.
[[nodiscard]] std::wstring_view kind_name(FailureKind kind) noexcept;

// A failure record, raised as an exception. The trace lists call
// descriptions innermost first; each must have static storage.
class Failure final : public std::exception {
public:
    Failure(FailureKind kind, std::optional<std::wstring> message,
            std::vector<std::wstring_view> trace, std::shared_ptr<const Failure> cause = {});

    // A failure whose trace is the calls active right now.
    [[nodiscard]] static Failure raised_here(FailureKind kind,
                                             std::optional<std::wstring> message = std::nullopt,
                                             std::shared_ptr<const Failure> cause = {});

    [[nodiscard]] FailureKind kind() const noexcept { return kind_; }
    [[nodiscard]] const std::optional<std::wstring>& message() const noexcept { return message_; }
    [[nodiscard]] const std::vector<std::wstring_view>& trace() const noexcept { return trace_; }
    [[nodiscard]] const Failure* cause() const noexcept { return cause_.get(); }

    [[nodiscard]] const char* what() const noexcept override;

private:
    FailureKind kind_;
    std::optional<std::wstring> message_;
    std::vector<std::wstring_view> trace_;
    std::shared_ptr<const Failure> cause_;
};

}  // namespace launcher
