#pragma once

#include "error_stream.hpp"
#include "win32_api.hpp"

#include <span>

namespace launcher {

class StartM {
public:
    // The launcher's whole logic: find the own folder, have the interpreter
    // start the companion there, return without waiting. The arguments are
    // never read. An ordinary failure is reported on `errors` and does not
    // leave; a fatal one does.
    static void main(std::span<char* const> args, Win32Api& api, ErrorStream& errors);
};

}  // namespace launcher
