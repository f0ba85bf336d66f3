/*
 * Parses a signed decimal into a 64-bit accumulator and checks the 32-bit range after every digit,
 * so the accumulator itself cannot overflow.
 */
#include "signed_decimal.hpp"

#include <limits>

namespace trellic_ros2_shim {

std::expected<std::int32_t, std::string> parse_i32(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  // A lone "+" or "-" is empty at this point and is reported as an invalid digit.
  if (text.empty()) return std::unexpected("invalid digit found in string");
  // Accumulate towards the sign so that -2^31 itself fits.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    value = value * 10 + (negative ? -(c - '0') : (c - '0'));
    // "2147483648" passes every digit until the last one, where the value exceeds the maximum.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected("number too large to fit in target type");
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
      return std::unexpected("number too small to fit in target type");
    }
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace trellic_ros2_shim
