#pragma once

#include <string_view>
#include <vector>

namespace launcher {

// One active call of the launcher's own code, as it appears in a failure's
// trace. Frames live on the machine stack and link to the frame of their
// caller, so taking a trace costs nothing until a failure is raised.
//
// The description must have static storage (a literal): traces keep the view.
class CallFrame {
public:
    explicit CallFrame(std::wstring_view description) noexcept;
    ~CallFrame();
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;
    CallFrame(CallFrame&&) = delete;
    CallFrame& operator=(CallFrame&&) = delete;

    // The descriptions of the active frames, innermost first.
    [[nodiscard]] static std::vector<std::wstring_view> current_trace();

private:
    std::wstring_view description_;
    const CallFrame* caller_;
};

}  // namespace launcher
