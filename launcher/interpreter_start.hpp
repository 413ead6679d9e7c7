#pragma once

#include "unique_handle.hpp"
#include "win32_api.hpp"

#include <span>
#include <string_view>

namespace launcher {

// What a start leaves in the launcher's hands: the interpreter's process and
// the launcher's ends of its three standard-stream pipes.
struct StartedProcess {
    KernelHandle process;
    PipeEnd input;   // writes to the interpreter's standard input
    PipeEnd output;  // reads its standard output
    PipeEnd error;   // reads its standard error

    // Leaves the four handles open for the rest of the run; the system closes
    // them when the launcher ends. Closing them earlier would hand the
    // interpreter an end of input and broken output pipes while it starts.
    void keep_until_exit() && noexcept;
};

// Starts the command interpreter with the given arguments in `folder`, with
// three new pipes as its standard streams, and returns without waiting.
// Throws an input/output Failure when a pipe or the process cannot be made.
[[nodiscard]] StartedProcess start_interpreter(Win32Api& api,
                                               std::span<const std::wstring_view> arguments,
                                               std::wstring_view folder);

}  // namespace launcher
