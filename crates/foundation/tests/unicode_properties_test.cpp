/*
 * Checks is_alphabetic and is_white_space against a table of scalars paired with their expected
 * two properties. The table covers ASCII letters, punctuation and digits, control characters on
 * both sides of the white-space line, Latin-1 and other scripts, a combining mark, a non-Latin
 * digit, a CJK ideograph, scalars beyond the BMP, U+10FFFF, U+FFFD and zero. Each failed
 * expectation prints the scalar in hex.
 */
#include "trellic/foundation/unicode_properties.hpp"

#include <gtest/gtest.h>

namespace trellic_foundation::unicode {
namespace {

struct PropertyCase {
  char32_t scalar;
  bool alphabetic;
  bool white_space;
};

TEST(UnicodePropertiesTest, MatchesTheCharacterDatabase) {
  const PropertyCase cases[] = {
      {U'A', true, false},       {U'z', true, false},         {U'@', false, false},
      {U'[', false, false},      {U'0', false, false},        {U'_', false, false},
      {U' ', false, true},       {U'\t', false, true},        {U'\r', false, true},
      {0x0B, false, true},       {0x0C, false, true},         {0x1C, false, false},
      {0x85, false, true},       {0xA0, false, true},         {0x200B, false, false},  // zero width space
      {0x2028, false, true},     {0x3000, false, true},       {0x00AA, true, false},
      {0x00D7, false, false},    {0x0345, true, false},       {0x03B1, true, false},  // combining ypogegrammeni
      {0x0416, true, false},     {0x0663, false, false},      {0x4E00, true, false},
      {0x1F916, false, false},   {0x20000, true, false},      {0x10FFFF, false, false},
      {0xFFFD, false, false},    {0, false, false},
  };
  for (const auto& c : cases) {
    // The cast to unsigned is needed because streaming a char32_t into an ostream is deleted since
    // C++20; std::hex then prints, say, 0x1F916 as 1f916.
    EXPECT_EQ(is_alphabetic(c.scalar), c.alphabetic) << std::hex << static_cast<unsigned>(c.scalar);
    EXPECT_EQ(is_white_space(c.scalar), c.white_space) << std::hex << static_cast<unsigned>(c.scalar);
  }
}

}  // namespace
}  // namespace trellic_foundation::unicode
