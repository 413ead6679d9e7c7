#pragma once

#include "error_stream.hpp"
#include "win32_api.hpp"

#include <span>

namespace launcher {

class StartM {
public:
    static constexpr int status_started = 0;
    static constexpr int status_reported = 1;

    // The launcher's whole logic: find the own folder, have the interpreter
    // start the companion there, return without waiting. The arguments are
    // never read. An ordinary failure is reported on `errors` and does not
    // leave; a fatal one does. Returns the exit status: a reported failure
    // must not look like a success to whatever started the launcher.
    // Failures of the fatal class leave main on purpose.
    // NOLINTNEXTLINE(bugprone-exception-escape)
    [[nodiscard]] static int main(std::span<char* const> args, Win32Api& api, ErrorStream& errors);
};

}  // namespace launcher
