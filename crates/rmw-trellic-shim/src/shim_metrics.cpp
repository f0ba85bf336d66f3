/*
 * Renders the shim's seven counters as Prometheus text from a fresh registry built on each call,
 * so no counts carry over between calls.
 */
#include "shim_metrics.hpp"

#include <string_view>
#include <utility>

#include "trellic/monitor/prometheus.hpp"
#include "trellic/monitor/registry.hpp"

namespace trellic_ros2_shim {

namespace {

constexpr std::pair<std::string_view, std::string_view> kCounters[] = {
    {"trellic_ros2_topics_published_total", "ROS2 topics published"},
    {"trellic_ros2_topics_subscribed_total", "ROS2 topics subscribed"},
    {"trellic_ros2_messages_in_total", "ROS2 inbound messages"},
    {"trellic_ros2_messages_out_total", "ROS2 outbound messages"},
    {"trellic_ros2_bytes_in_total", "ROS2 inbound bytes"},
    {"trellic_ros2_bytes_out_total", "ROS2 outbound bytes"},
    {"trellic_ros2_errors_total", "ROS2 wire/codec errors"},
};

}  // namespace

std::string render_shim_metrics() {
  trellic_monitor::registry::Registry registry;
  for (const auto& [name, help] : kCounters) {
    // Each name in kCounters gets its help text and a counter with an empty label set.
    registry.set_help(name, help);
    registry.counter(name, {});
  }
  return trellic_monitor::prometheus::render_prometheus(registry.snapshot());
}

}  // namespace trellic_ros2_shim
