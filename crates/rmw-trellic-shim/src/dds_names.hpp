#pragma once

#include <string>
#include <string_view>

namespace trellic_ros2_shim {

// The DDS topic of a configured ROS topic; a name that does not mangle is
// shown as it is.
std::string dds_name_or_ros_name(std::string_view ros_topic);

}  // namespace trellic_ros2_shim
