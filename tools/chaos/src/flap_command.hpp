#pragma once

#include <span>
#include <string>

namespace trellic_chaos {

// The endpoint-flap subcommand; returns the exit status.
int run_flap(std::span<const std::string> args);

}  // namespace trellic_chaos
