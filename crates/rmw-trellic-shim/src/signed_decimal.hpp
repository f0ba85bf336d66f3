#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace trellic_ros2_shim {

// An optional "+" or "-", then one or more decimal digits (leading zeros
// allowed) that fit a signed 32-bit integer. The reason names the first
// problem from the left: "invalid digit found in string" (also for a lone
// sign), "number too large to fit in target type", "number too small to fit
// in target type", or "cannot parse integer from empty string".
std::expected<std::int32_t, std::string> parse_i32(std::string_view text);

}  // namespace trellic_ros2_shim
