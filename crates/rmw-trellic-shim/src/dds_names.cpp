#include "crates/rmw-trellic-shim/src/dds_names.hpp"

#include "crates/ros2-rmw/src/topic_mangling.hpp"

namespace trellic_ros2_shim {

std::string dds_name_or_ros_name(std::string_view ros_topic) {
  using namespace trellic_ros2_rmw::topic_mangling;
  return mangle_topic_name(ros_topic, TopicKind::Topic).value_or(std::string(ros_topic));
}

}  // namespace trellic_ros2_shim
