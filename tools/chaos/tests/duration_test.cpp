/*
 * Checks the duration helpers against tables of cases. Parsing turns text with an s or ms suffix
 * into whole seconds plus nanoseconds, and a bare number counts as milliseconds. A failed parse
 * gives an error that names the suffix form it tried and the reason. Formatting picks the unit by
 * size, and the arithmetic on durations and clock instants saturates. Each row runs on its own and
 * reports its input text.
 */
#include "duration.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace trellic_chaos {
namespace {

TEST(ParseDuration, ReadsMillisecondsSecondsAndBareNumbers) {
  const struct {
    const char* text;
    Duration expected;
  } cases[] = {
      {"5s", {5, 0}},
      {"250ms", {0, 250'000'000}},
      {"250", {0, 250'000'000}},
      {" 3s\t", {3, 0}},
      {"\u3000" "1500ms\u00a0", {1, 500'000'000}},  // Unicode white space is trimmed too
      {"+7s", {7, 0}},
      {"0", {0, 0}},
      {"18446744073709551615ms", {18446744073709551, 615'000'000}},
      // Seconds too many for a millisecond count stay exact.
      {"18446744073709551615s", {18446744073709551615ull, 0}},
  };
  // The largest millisecond count, the 64-bit maximum in ms, splits into 18446744073709551 s and
  // 615 ms. The seconds row shows that the seconds field holds the full 64-bit value.
  for (const auto& c : cases) {
    const auto parsed = parse_duration_ms(c.text);
    // ASSERT leaves the test at the first failing row, so the dereference below never touches a
    // failed result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ParseDuration, NamesTheFormAndTheReason) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1.5s", "s: invalid digit found in string"},
      {"5 ms", "ms: invalid digit found in string"},
      {"", "ms (default): cannot parse integer from empty string"},
      {"   ", "ms (default): cannot parse integer from empty string"},
      {"s", "s: cannot parse integer from empty string"},
      {"ms", "ms: cannot parse integer from empty string"},
      {"-5", "ms (default): invalid digit found in string"},
      {"5m", "ms (default): invalid digit found in string"},
      {"18446744073709551616", "ms (default): number too large to fit in target type"},
      {"99999999999999999999s", "s: number too large to fit in target type"},
  };
  // With no s or ms suffix the form is the default milliseconds, so "-5" and "5m" fail on their
  // digits and not on an unknown unit. Text that is only white space trims to empty.
  for (const auto& c : cases) {
    const auto parsed = parse_duration_ms(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(FormatDuration, ChoosesTheUnitBySize) {
  const struct {
    Duration duration;
    const char* text;
  } cases[] = {
      {{0, 0}, "0ns"},
      {{0, 999}, "999ns"},
      {{0, 1'500}, "1.5\u00b5s"},
      {{0, 1'000'001}, "1.000001ms"},
      {{0, 1'500'000}, "1.5ms"},
      {{0, 500'000'000}, "500ms"},
      {{5, 0}, "5s"},
      {{1, 500'000'000}, "1.5s"},
      {{60, 12'345'678}, "60.012345678s"},
      {{18446744073709551615ull, 1}, "18446744073709551615.000000001s"},
  };
  // Units step at each factor of a thousand: 999 ns stays in ns, and 1 500 ns becomes 1.5µs.
  // Fractions keep up to nine digits with no trailing zeros, so 60 s plus 12 345 678 ns gives
  // 60.012345678s.
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.duration), c.text);
}

TEST(DurationArithmetic, SaturatesInsteadOfOverflowing) {
  const Duration longest{std::numeric_limits<std::uint64_t>::max(), 999'999'999};
  const Instant now = Clock::now();
  EXPECT_EQ(saturating_add(now, longest), Instant::max());
  EXPECT_EQ(saturating_add(Instant::max(), Duration{0, 1}), Instant::max());
  EXPECT_EQ(saturating_add(now, Duration{2, 0}) - now, std::chrono::seconds(2));
  EXPECT_EQ(whole_micros(longest), std::numeric_limits<std::uint64_t>::max());
  // whole_micros truncates, so the 4 999 ns add only 4 µs to the 3 000 000 µs of the seconds.
  EXPECT_EQ(whole_micros({3, 4'999}), 3'000'004u);
  EXPECT_EQ(saturating_sub({1, 0}, {2, 0}), (Duration{}));
  // 100 ns minus 200 ns borrows one second: 2 s becomes 1 s, and the nanoseconds become 1 000 000
  // 100 − 200 = 999 999 900.
  EXPECT_EQ(saturating_sub({2, 100}, {0, 200}), (Duration{1, 999'999'900}));
  EXPECT_EQ(duration_between(now, now - std::chrono::seconds(1)), (Duration{}));
}

}  // namespace
}  // namespace trellic_chaos
