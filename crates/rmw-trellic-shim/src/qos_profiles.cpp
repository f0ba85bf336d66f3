/*
 * Looks up a profile by exact name in a fixed table using a linear scan.
 */
#include "qos_profiles.hpp"

#include <array>

namespace trellic_ros2_shim {

namespace {

constexpr std::array<QosProfile, 6> kProfiles = {{
    {"default", "RELIABLE", "VOLATILE", 10},
    {"services", "RELIABLE", "VOLATILE", 10},
    {"sensor_data", "BEST_EFFORT", "VOLATILE", 5},
    {"parameters", "RELIABLE", "VOLATILE", 1000},
    {"parameter_events", "RELIABLE", "VOLATILE", std::nullopt},
    {"map", "RELIABLE", "TRANSIENT_LOCAL", 1},
}};

}  // namespace

std::optional<QosProfile> find_qos_profile(std::string_view name) {
  for (const QosProfile& profile : kProfiles) {
    // The names are unique, so the first match is the only one.
    if (profile.name == name) return profile;
  }
  return std::nullopt;
}

}  // namespace trellic_ros2_shim
