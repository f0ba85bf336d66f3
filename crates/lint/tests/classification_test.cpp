/*
 * Checks how the safety classification is read from a crate's lib.rs text. Each case pairs a text
 * with the expected classification or none, and one loop checks them all.
 */
#include <gtest/gtest.h>

#include "classification.hpp"

namespace {

using trellic_lint::Classification;
using trellic_lint::classification::parse_from_lib_rs;

std::string lines_then(int blank_lines, const std::string& last) {
  std::string text;
  for (int i = 0; i < blank_lines; ++i) text += "// filler\n";
  return text + last;
}

TEST(Classification, ReadsTheFirstMarkerLineOfTheFirstSixty) {
  struct Case {
    std::string text;
    std::optional<Classification> expected;
  };
  // The level word is read without regard to case and ends at the bold close, "(" or a no-break
  // space. Any other text, a wrong prefix, or a first marker line with an unknown level gives
  // none, even if a later line is valid.
  const Case cases[] = {
      {"//! Safety classification: **SAFE**\n", Classification::Safe},
      {"//! Safety classification: **standard** (reviewed)\n", Classification::Standard},
      {"//! Safety classification: **COMFORT(x)\n", Classification::Comfort},
      {"//! Safety classification: **tooling**\r\n", Classification::Tooling},
      {"//! Safety classification: **Safe-ish**\n", std::nullopt},
      {"//! Safety classification: ** SAFE**\n", std::nullopt},
      {"//! Safety classification: **SAFE\xC2\xA0x**\n", Classification::Safe},  // cut at a no-break space
      {"//! Safety classification:  **SAFE**\n//! safety classification: **SAFE**\n", std::nullopt},
      {"//! Safety classification: **RISKY**\n//! Safety classification: **SAFE**\n", std::nullopt},
      {"//! Safety classification: **\xC3\x9F" "afe**\n", std::nullopt},
      {lines_then(59, "//! Safety classification: **SAFE**\n"), Classification::Safe},
      {lines_then(60, "//! Safety classification: **SAFE**\n"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_from_lib_rs(c.text), c.expected) << c.text;
}

}  // namespace
