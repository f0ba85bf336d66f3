// Mangles arbitrary bytes as a ROS name with every kind: the operation must
// end with a name or an error, and a name must be the prefix followed by the
// input without its one leading slash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trellic/ros2-rmw/topic_mangling.hpp"

using namespace trellic_ros2_rmw::topic_mangling;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  for (TopicKind kind : {TopicKind::Topic, TopicKind::ServiceRequest, TopicKind::ServiceResponse, TopicKind::Service}) {
    const auto result = mangle_topic_name(name, kind);
    if (!result) {
      if (to_string(result.error()).empty()) std::abort();
      continue;
    }
    std::string_view rest = name;
    if (rest.starts_with('/')) rest.remove_prefix(1);
    if (!result->starts_with(prefix_of(kind)) || std::string_view(*result).substr(3) != rest) std::abort();
  }
  return 0;
}
