/*
 * Tests checked arithmetic, which yields no value on overflow, and saturating arithmetic, which
 * stops at the bound on the side the true result crossed.
 */
#include "trellic/foundation/checked.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ck = trellic_foundation::checked;

TEST(Checked, DetectsOverflowAtTheEnds) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(ck::add<std::int64_t>(kMax, 1), std::nullopt);
  EXPECT_EQ(ck::add<std::int64_t>(kMax - 1, 1), kMax);
  EXPECT_EQ(ck::sub<std::int64_t>(kMin, 1), std::nullopt);
  // 0x10000 squared is 2^32, one past the largest uint32.
  EXPECT_EQ(ck::mul<std::uint32_t>(0x10000, 0x10000), std::nullopt);
}

TEST(Checked, SaturatesTowardTheSideOfTheOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(ck::saturating_add<std::int64_t>(kMax, 5), kMax);
  EXPECT_EQ(ck::saturating_add<std::int64_t>(kMin, -5), kMin);
  EXPECT_EQ(ck::saturating_sub<std::int64_t>(kMin, 1), kMin);
  EXPECT_EQ(ck::saturating_sub<std::int64_t>(kMax, -1), kMax);
  // Unsigned 3 minus 5 stops at 0 instead of wrapping.
  EXPECT_EQ(ck::saturating_sub<std::uint32_t>(3, 5), 0u);
  // -70000 times 70000 is -4.9e9, below the int32 minimum, so the result is that minimum.
  EXPECT_EQ(ck::saturating_mul<std::int32_t>(-70000, 70000), std::numeric_limits<std::int32_t>::min());
  std::uint64_t counter = std::numeric_limits<std::uint64_t>::max();
  // The counter is already at its maximum, so the increment leaves it there.
  ck::saturating_increment(counter);
  EXPECT_EQ(counter, std::numeric_limits<std::uint64_t>::max());
}
