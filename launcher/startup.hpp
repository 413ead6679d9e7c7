#pragma once

#include "error_stream.hpp"
#include "win32_api.hpp"

#include <span>

namespace launcher {

using EntryPoint = int (*)(std::span<char* const> args, Win32Api& api, ErrorStream& errors);

// The start-up code around the entry point: takes the standard error handle
// once, calls the entry, and turns a failure that leaves it (exhausted memory
// or stack, any internal error) into the uncaught-failure report. Returns the
// exit status: the entry's own when it returned, 1 when a failure left it.
[[nodiscard]] int run_entry(EntryPoint entry, std::span<char* const> args, Win32Api& api);

}  // namespace launcher
