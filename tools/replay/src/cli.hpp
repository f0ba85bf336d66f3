#pragma once

// The command line of trellic-replay: subcommand dispatch, usage text and
// exit statuses (0 success, 1 failed operation, 2 usage error).

#include <span>
#include <string>
#include <string_view>

namespace trellic_replay {

extern const std::string_view kUsage;

// Runs the program on the arguments after its name; returns the exit status.
int main(std::span<const std::string> args);

}  // namespace trellic_replay
