#pragma once

// The shim's settings: built-in defaults, optionally overwritten from the
// YAML configuration file (config_reader.hpp). Nothing here is validated;
// every text stays exactly as read.

#include <cstdint>
#include <string>
#include <vector>

namespace trellic_ros2_shim {

// Per-topic settings. The DDS name is always derived from ros_topic.
struct TopicOverride {
  std::string ros_topic;
  std::string qos_profile = "default";

  friend bool operator==(const TopicOverride&, const TopicOverride&) = default;
};

struct ShimConfig {
  std::string namespace_ = "/";
  std::string topic_mangling = "rmw";  // only "custom" makes info show the prefixes
  std::string topic_prefix = "rt/";
  std::string request_prefix = "rq/";
  std::string response_prefix = "rr/";
  std::string enclave;  // empty: no security enclave
  std::int32_t ros_domain_id = 0;
  bool multicast = true;
  std::vector<std::string> unicast_initial_peers;
  std::vector<TopicOverride> topic_overrides;  // in file order

  friend bool operator==(const ShimConfig&, const ShimConfig&) = default;
};

}  // namespace trellic_ros2_shim
