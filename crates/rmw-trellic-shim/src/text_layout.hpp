#pragma once

// Column padding of UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace trellic_ros2_shim {

// The number of Unicode scalar values of a UTF-8 text.
std::size_t count_scalars(std::string_view text);

// The text followed by blanks up to width scalars; a longer text stays whole.
std::string pad_right(std::string_view text, std::size_t width);

}  // namespace trellic_ros2_shim
