#pragma once

#include <string_view>

namespace trellic_ros2_shim {

// The usage text, each line ended by a line feed; fixed, reads nothing.
std::string_view usage_text();

}  // namespace trellic_ros2_shim
