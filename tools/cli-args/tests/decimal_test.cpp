/*
 * Table-driven checks of parse_u32, parse_u64 and parse_f64 that compare either the value or the
 * exact reason text. The 32-bit table fixes the grammar: at most one plus, digits only, no spaces
 * or hex, and leading zeros allowed. The 64-bit test only moves the range limit. The float test
 * covers signs, a bare fraction or integer part, exponents, the special words in any case, and
 * out-of-range exponents.
 */
#include "trellic/cli-args/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using trellic_cli_args::parse_f64;
using trellic_cli_args::parse_u32;
using trellic_cli_args::parse_u64;

namespace {

// These must match the reason texts the parsers return, character for character.
constexpr const char* kEmptyInteger = "cannot parse integer from empty string";
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";

}  // namespace

TEST(Decimal, UnsignedThirtyTwoBit) {
  struct Case {
    const char* text;
    std::uint32_t value;
    const char* error;
  };
  // In "42949672950x" the multiply for the final 0 overflows before the x is reached. In
  // "4294967295x" the digits fit, so the x is reported.
  const Case cases[] = {
      {"0", 0, nullptr},          {"+3", 3, nullptr},
      {"007", 7, nullptr},        {"4294967295", 4294967295u, nullptr},
      {"", 0, kEmptyInteger},     {"+", 0, kInvalidDigit},
      {"-", 0, kInvalidDigit},    {"-1", 0, kInvalidDigit},
      {"++1", 0, kInvalidDigit},  {" 1", 0, kInvalidDigit},
      {"1 ", 0, kInvalidDigit},   {"0x10", 0, kInvalidDigit},
      {"4294967296", 0, kTooLarge},
      // The first problem from the left decides.
      {"4294967295x", 0, kInvalidDigit}, {"42949672950x", 0, kTooLarge},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_u32(c.text);
    if (c.error == nullptr) {
      EXPECT_EQ(parsed.value(), c.value) << c.text;
    } else {
      EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
  }
}

// Same grammar as the 32-bit parser; only the range differs.
TEST(Decimal, UnsignedSixtyFourBitRange) {
  EXPECT_EQ(parse_u64("4294967296").value(), 4294967296u);
  EXPECT_EQ(parse_u64("+18446744073709551615").value(), UINT64_MAX);
  EXPECT_EQ(parse_u64("18446744073709551616").error(), kTooLarge);
  // One digit past the maximum overflows in the multiply, not the add.
  EXPECT_EQ(parse_u64("184467440737095516150").error(), kTooLarge);
  EXPECT_EQ(parse_u64("").error(), kEmptyInteger);
  EXPECT_EQ(parse_u64("1.5").error(), kInvalidDigit);
}

TEST(Decimal, FloatingPoint) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  const Case accepted[] = {
      {"1", 1},        {"-2", -2},      {"+2.5", 2.5},   {"60.0", 60},     {".5", 0.5},     {"5.", 5},
      {"1e3", 1000},   {"1E+3", 1000},  {"2.5e-1", 0.25}, {"1.e2", 100},   {"inf", inf},    {"-Infinity", -inf},
      {"INF", inf},    {"1e400", inf},  {"1e-400", 0},    {"-0", -0.0},
  };
  for (const Case& c : accepted) EXPECT_EQ(parse_f64(c.text).value(), c.value) << c.text;
  // NaN never compares equal, so these cases are checked with isnan instead of the table.
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) EXPECT_TRUE(std::isnan(parse_f64(nan).value())) << nan;

  EXPECT_EQ(parse_f64("").error(), "cannot parse float from empty string");
  // ".e5" has no mantissa digit, "1e" and "1e+" have no exponent digits, and "infinit" and "nana"
  // are not whole special words.
  for (const char* bad : {"abc", "+", "-", ".", "e5", ".e5", "1e", "1e+", "1.2.3", " 1", "1 ", "0x10", "1_000",
                          "infinit", "nana", "1f", "--1"}) {
    EXPECT_EQ(parse_f64(bad).error(), "invalid float literal") << bad;
  }
}
