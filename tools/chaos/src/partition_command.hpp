#pragma once

#include <span>
#include <string>

namespace trellic_chaos {

// The partition and partition-clear subcommands; each returns the exit status.
int run_partition(std::span<const std::string> args);
int run_partition_clear();

}  // namespace trellic_chaos
