/*
 * Maps a ROS topic to its DDS name through the library's topic mangling, keeping the ROS name when
 * mangling fails.
 */
#include "dds_names.hpp"

#include "trellic/ros2-rmw/topic_mangling.hpp"

namespace trellic_ros2_shim {

std::string dds_name_or_ros_name(std::string_view ros_topic) {
  using namespace trellic_ros2_rmw::topic_mangling;
  return mangle_topic_name(ros_topic, TopicKind::Topic).value_or(std::string(ros_topic));
}

}  // namespace trellic_ros2_shim
