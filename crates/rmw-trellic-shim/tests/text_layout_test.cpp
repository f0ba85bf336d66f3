#include "crates/rmw-trellic-shim/src/text_layout.hpp"

#include <gtest/gtest.h>

namespace trellic_ros2_shim {
namespace {

TEST(TextLayoutTest, TrimsUnicodeWhiteSpaceOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\v\f\r\n", ""},
      {"\u00a0\u2003a b\u3000\u0085", "a b"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {"\xe2", "\xe2"},                    // a cut sequence stays
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(TextLayoutTest, PadsByCharactersNotBytes) {
  EXPECT_EQ(pad_right("ab", 4), "ab  ");
  EXPECT_EQ(pad_right("\u00e9\u6771", 4), "\u00e9\u6771  ");
  EXPECT_EQ(pad_right("abcdef", 4), "abcdef");
  EXPECT_EQ(pad_right("", 2), "  ");
}

}  // namespace
}  // namespace trellic_ros2_shim
