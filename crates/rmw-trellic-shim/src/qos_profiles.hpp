#pragma once

// The DDS QoS behind the ROS QoS profiles that the shim knows.

#include <cstdint>
#include <optional>
#include <string_view>

namespace trellic_ros2_shim {

struct QosProfile {
  std::string_view name;
  std::string_view reliability;
  std::string_view durability;
  std::optional<std::uint32_t> history_depth;  // keep last N; none: keep all
};

// The profile of that exact (case-sensitive) name, if there is one.
std::optional<QosProfile> find_qos_profile(std::string_view name);

}  // namespace trellic_ros2_shim
