#pragma once

#include <span>
#include <string>

namespace trellic_chaos {

// The tc-apply and tc-clear subcommands; each returns the exit status.
int run_tc_apply(std::span<const std::string> args);
int run_tc_clear(std::span<const std::string> args);

}  // namespace trellic_chaos
