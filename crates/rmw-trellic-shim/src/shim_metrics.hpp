#pragma once

#include <string>

namespace trellic_ros2_shim {

// The Prometheus text of the shim's counters, registered with their help
// texts and the value 0 in a registry of its own.
std::string render_shim_metrics();

}  // namespace trellic_ros2_shim
