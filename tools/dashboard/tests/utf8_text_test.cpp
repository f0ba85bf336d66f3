#include "tools/dashboard/src/server/utf8_text.hpp"

#include <gtest/gtest.h>

using trellic_dashboard::server::split_unicode_whitespace;
using trellic_dashboard::server::to_utf8_lossy;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Text, ReplacesEachMaximalInvalidSequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + kFffd + "b"},
      {"\xE2\x82", kFffd},                          // cut three-byte sequence
      {"\xE2\x82z", kFffd + "z"},
      {"\xF0\x9F\x98", kFffd},
      {"\xC0\xAF", kFffd + kFffd},                  // overlong lead, stray continuation
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},      // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(to_utf8_lossy(bytes), text) << bytes;
}

TEST(Utf8Text, SplitsAtRunsOfUnicodeWhiteSpace) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_unicode_whitespace("GET / HTTP/1.1"), (Pieces{"GET", "/", "HTTP/1.1"}));
  EXPECT_EQ(split_unicode_whitespace("  GET\t\t/  "), (Pieces{"GET", "/"}));
  EXPECT_EQ(split_unicode_whitespace("GET\xC2\xA0/\xE3\x80\x80x"), (Pieces{"GET", "/", "x"}));
  EXPECT_EQ(split_unicode_whitespace("GET\xE2\x80\x8B/"), (Pieces{"GET\xE2\x80\x8B/"}));  // zero width: no space
  EXPECT_EQ(split_unicode_whitespace(" \v\f "), Pieces{});
}

}  // namespace
