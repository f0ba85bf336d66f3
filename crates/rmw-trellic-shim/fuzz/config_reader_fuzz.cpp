// Feeds arbitrary bytes to the configuration reader: it must end with a
// configuration or a one-line error, within its budgets.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = trellic_ros2_shim::parse_config_text(text);
  if (!config) {
    if (!config.error().starts_with("line ") || config.error().find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (config->topic_overrides.size() > trellic_ros2_shim::kMaxListEntries ||
      config->unicast_initial_peers.size() > trellic_ros2_shim::kMaxListEntries) {
    std::abort();
  }
  return 0;
}
