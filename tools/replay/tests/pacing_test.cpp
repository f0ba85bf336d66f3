/*
 * Checks due_after_start against a table of first-frame time, frame timestamp and time scale. The
 * expected result is how far the timestamp lies past the first frame, divided by the scale,
 * clamped to zero below and to the unsigned 64-bit maximum above.
 */
#include "pacing.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

using trellic_replay::due_after_start;

TEST(Pacing, DueTimes) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::int64_t first, timestamp;
    double scale;
    std::uint64_t due;
  };
  // For example, 1'000'000'000 past the first frame at scale 2.0 gives 500'000'000, and an
  // infinite scale gives 0. 1'000'000'000 / 1e-11 = 1e20 exceeds the u64 maximum of about 1.8e19,
  // so that row saturates.
  const Case cases[] = {
      {5'000'000'000, 6'000'000'000, 1.0, 1'000'000'000},
      {5'000'000'000, 6'000'000'000, 2.0, 500'000'000},
      {5'000'000'000, 6'000'000'000, 0.5, 2'000'000'000},
      {5'000'000'000, 6'000'000'000, kInf, 0},
      {5'000'000'000, 5'000'000'000, 1.0, 0},
      {5'000'000'000, 4'000'000'000, 1.0, 0},   // recorded before the first frame: due at once
      {-10, 10, 1.0, 20},
      {kMin, kMax, 1.0, kU64Max},               // the signed difference would overflow
      {kMax, kMin, 1.0, 0},
      {kMin, kMax, 1e-300, kU64Max},            // beyond the u64 range
      {0, 1'000'000'000, 1e-11, kU64Max},
  };
  for (const Case& c : cases) {
    // The streamed inputs identify which row failed.
    EXPECT_EQ(due_after_start(c.first, c.timestamp, c.scale), c.due) << c.first << " " << c.timestamp << " " << c.scale;
  }
}
