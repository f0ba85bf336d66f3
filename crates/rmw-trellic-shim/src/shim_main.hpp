#pragma once

#include <ostream>
#include <span>
#include <string>

namespace trellic_ros2_shim {

// One run of the shim: parse the arguments (those after the program name),
// obtain the configuration, run one subcommand. Returns the exit status: 0,
// 1 on every error, 4 when the self-test fails.
int run_shim(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace trellic_ros2_shim
