#include "crates/foundation/src/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using trellic_foundation::is_valid_utf8;

TEST(Utf8, AcceptsAndRejects) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\xC3\xA4", true},              // ä
      {"\xE2\x82\xAC", true},          // €
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xC0\xAF", false},             // overlong '/'
      {"\xE0\x80\xAF", false},         // overlong three-byte
      {"\xED\xA0\x80", false},         // surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xC3", false},                 // truncated
      {"\xE2\x82", false},             // truncated
      {"\x80", false},                 // stray continuation
      {"\xFF", false},
      {"a\xC3\x28", false},            // bad continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}
