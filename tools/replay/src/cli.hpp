#pragma once

// The command line of trellic-replay: subcommand dispatch, usage text and
// exit statuses (0 success, 1 failed operation, 2 usage error).

#include <span>
#include <string>
#include <string_view>

#include "writer_runtime.hpp"

namespace trellic_replay {

extern const std::string_view kUsage;

// Runs the program on the arguments after its name, injecting through
// `inject_runtime`; returns the exit status.
int run(std::span<const std::string> args, WriterRuntime& inject_runtime);

// run() on the live participant. Defined by the program alone, which links
// the middleware.
int main(std::span<const std::string> args);

}  // namespace trellic_replay
