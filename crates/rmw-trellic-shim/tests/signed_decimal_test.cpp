/*
 * Tests that parse_i32 turns decimal text into a 32-bit signed value and, on bad input, reports
 * the reason for the problem it meets first reading left to right. Accepted cases cover a sign,
 * leading zeros and both ends of the range; refused cases check the exact reason text.
 */
#include "signed_decimal.hpp"

#include <gtest/gtest.h>

namespace trellic_ros2_shim {
namespace {

TEST(ParseI32Test, ValuesAndTheFirstProblemFromTheLeft) {
  const std::pair<std::string_view, std::int32_t> values[] = {
      {"0", 0}, {"-0", 0}, {"+12", 12}, {"0002147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : values) EXPECT_EQ(parse_i32(text), value) << text;

  const std::pair<std::string_view, std::string_view> errors[] = {
      {"", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"+-1", "invalid digit found in string"},
      {" 1", "invalid digit found in string"},
      {"1_000", "invalid digit found in string"},
      {"999999999x", "invalid digit found in string"},
      {"9999999999x", "number too large to fit in target type"},
      {"-9999999999x", "number too small to fit in target type"},
      {"2147483648", "number too large to fit in target type"},
  };
  for (const auto& [text, reason] : errors) EXPECT_EQ(parse_i32(text).error(), reason) << text;
}

}  // namespace
}  // namespace trellic_ros2_shim
