#include "trellic/foundation/white_space_trim.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace trellic_foundation::unicode {
namespace {

TEST(WhiteSpaceTrimTest, TrimsUnicodeWhiteSpaceOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\v\f\r\n", ""},
      {"\u00a0\u2003a b\u3000\u0085", "a b"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {"\xe2", "\xe2"},                    // a cut sequence stays
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

// Bytes that only a careless decoder reads as a blank are kept.
TEST(WhiteSpaceTrimTest, KeepsIllFormedFormsOfBlanks) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\xc0\xa0" "1\xc0\xa0", "\xc0\xa0" "1\xc0\xa0"},              // overlong U+0020
      {"\xe0\x80\x89" "1\xe0\x80\x89", "\xe0\x80\x89" "1\xe0\x80\x89"},  // overlong U+0009
      {"\xc2\x20" "1", "\xc2\x20" "1"},                             // U+00A0's lead, then a space
      {" \x80 1 \x80 ", "\x80 1 \x80"},                             // stray continuations
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

}  // namespace
}  // namespace trellic_foundation::unicode
