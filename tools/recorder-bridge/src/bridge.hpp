#pragma once

// trellic-recorder-bridge from its arguments to its exit status: 0 after help
// or a normal end, 1 when the file, the runtime or a reader cannot be
// created, a sample could not be recorded or the file could not be written,
// 2 on a usage error.

#include <ostream>
#include <span>
#include <string>

#include "clock.hpp"
#include "reader_runtime.hpp"

namespace trellic_recorder_bridge {

// Runs the bridge on the arguments after the program name, driving `runtime`
// and reading `clock`; standard output and error go to `out` and `err`.
int run(std::span<const std::string> args, ReaderRuntime& runtime, Clock& clock, std::ostream& out,
        std::ostream& err);

// run() on the live participant, the system clock and the standard streams.
// Defined by the program alone, which links the middleware.
int main(std::span<const std::string> args);

}  // namespace trellic_recorder_bridge
