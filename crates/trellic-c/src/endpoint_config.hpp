#pragma once

// The configuration of an endpoint that a C caller creates: its topic and type
// names and whether it is reliable; every other QoS value keeps its default.

#include <cstdint>
#include <optional>
#include <utility>

#include "c_text.hpp"
#include "trellic/rtps/discovery_data/endpoint_qos.hpp"

namespace trellic::endpoint_config {

// Config is the runtime's writer or reader configuration. None when a name
// is not valid UTF-8.
template <typename Config>
std::optional<Config> from_c(const char* topic_name, const char* type_name, std::int32_t reliable) {
  auto topic = c_text::utf8_copy(topic_name);
  if (!topic) return std::nullopt;
  auto type = c_text::utf8_copy(type_name);
  if (!type) return std::nullopt;
  Config config;
  config.topic_name = std::move(*topic);
  config.type_name = std::move(*type);
  config.qos = trellic_rtps::endpoint_qos::default_qos(reliable != 0);
  return config;
}

}  // namespace trellic::endpoint_config
