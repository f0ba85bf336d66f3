#pragma once

namespace trellic_perf {

// Records two synthetic metrics in the process-wide registry and prints the
// registry as Prometheus text. Returns the exit status.
int cmd_monitor();

}  // namespace trellic_perf
