/*
 * Compile-time identity texts printed by info, by the version option and in the catalog; changing
 * one changes those outputs.
 */
#pragma once

// How the shim presents itself.

#include <string_view>

namespace trellic_ros2_shim {

inline constexpr std::string_view kProgramName = "trellic-ros2-shim";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kRmwImplementation = "rmw_trellic_cpp";
inline constexpr std::string_view kRmwCompat = "REP-2007 (Humble/Iron/Jazzy/Rolling)";

}  // namespace trellic_ros2_shim
