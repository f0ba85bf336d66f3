/*
 * Checks that pad_right counts characters rather than bytes, and that it leaves text already at or
 * over the width unchanged.
 */
#include "text_layout.hpp"

#include <gtest/gtest.h>

namespace trellic_ros2_shim {
namespace {

TEST(TextLayoutTest, PadsByCharactersNotBytes) {
  EXPECT_EQ(pad_right("ab", 4), "ab  ");
  // é and 東 take 2 and 3 bytes but count as two characters, so two spaces bring the text to width
  // 4.
  EXPECT_EQ(pad_right("\u00e9\u6771", 4), "\u00e9\u6771  ");
  EXPECT_EQ(pad_right("abcdef", 4), "abcdef");
  EXPECT_EQ(pad_right("", 2), "  ");
}

}  // namespace
}  // namespace trellic_ros2_shim
