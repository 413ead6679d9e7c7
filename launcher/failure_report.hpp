#pragma once

#include "error_stream.hpp"
#include "failure.hpp"

namespace launcher {

// The report of a caught failure: its text, its trace, then each cause with
// the calls it shares with the failure it caused left out.
void write_failure_report(ErrorStream& out, const Failure& failure);

// The same report behind the "Exception in thread "main" " prefix, for a
// failure that ends the run.
void write_uncaught_failure_report(ErrorStream& out, const Failure& failure);

}  // namespace launcher
