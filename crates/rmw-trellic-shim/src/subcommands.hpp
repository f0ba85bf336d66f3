#pragma once

// The shim's subcommands. Each writes its results to out and its messages to
// err and returns the exit status.

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "shim_config.hpp"

namespace trellic_ros2_shim {

// ros_distro: the ROS_DISTRO environment value, none when unset or not UTF-8.
int cmd_info(const ShimConfig& config, std::optional<std::int32_t> domain_override,
             std::optional<std::string_view> ros_distro, std::ostream& out);
int cmd_topics(const ShimConfig& config, std::ostream& out);
int cmd_topic(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_qos(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_enclaves(const ShimConfig& config, std::ostream& out);
int cmd_validate(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_selftest(std::ostream& out, std::ostream& err);
int cmd_catalog(const ShimConfig& config, std::ostream& out);
int cmd_metrics(std::ostream& out);

// The status of a failed self-test.
inline constexpr int kSelftestFailedStatus = 4;

}  // namespace trellic_ros2_shim
