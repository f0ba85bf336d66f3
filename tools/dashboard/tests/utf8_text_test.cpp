/*
 * Checks that split_unicode_whitespace splits at runs of ASCII and multi-byte white space, drops
 * empty pieces at both ends, and keeps zero-width characters inside a piece.
 */
#include "server/utf8_text.hpp"

#include <gtest/gtest.h>

using trellic_dashboard::server::split_unicode_whitespace;

namespace {

TEST(Utf8Text, SplitsAtRunsOfUnicodeWhiteSpace) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_unicode_whitespace("GET / HTTP/1.1"), (Pieces{"GET", "/", "HTTP/1.1"}));
  EXPECT_EQ(split_unicode_whitespace("  GET\t\t/  "), (Pieces{"GET", "/"}));
  EXPECT_EQ(split_unicode_whitespace("GET\xC2\xA0/\xE3\x80\x80x"), (Pieces{"GET", "/", "x"}));
  EXPECT_EQ(split_unicode_whitespace("GET\xE2\x80\x8B/"), (Pieces{"GET\xE2\x80\x8B/"}));  // zero width: no space
  EXPECT_EQ(split_unicode_whitespace(" \v\f "), Pieces{});
}

}  // namespace
