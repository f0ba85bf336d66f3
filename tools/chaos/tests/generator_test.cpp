/*
 * Pins the xorshift generator to fixed output sequences for two seeds. It also checks chance:
 * twenty decisions per seed must match recorded strings, and out-of-range probabilities must
 * answer without moving the state.
 */
#include "xorshift.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace trellic_chaos {
namespace {

TEST(Xorshift64, ProducesTheKnownSequences) {
  Xorshift64 seeded(7808025022666236);
  EXPECT_EQ(seeded.next(), 0x11d52fb8e5d0d5d7u);
  EXPECT_EQ(seeded.next(), 0x5b83824d39ece1bcu);
  EXPECT_EQ(seeded.next(), 0x49e9381bea6ed77fu);
  Xorshift64 one(1);
  EXPECT_EQ(one.next(), 0x40822041u);
  EXPECT_EQ(one.next(), 0x100041060c011441u);
  EXPECT_EQ(one.next(), 0x9b1e842f6e862629u);
}

TEST(Xorshift64, ChanceStepsOnlyForProbabilitiesStrictlyBetweenZeroAndOne) {
  const auto decisions = [](std::uint64_t seed, double p) {
    Xorshift64 random(seed);
    std::string out;
    for (int i = 0; i < 20; ++i) out += random.chance(p) ? '1' : '0';
    return out;
  };
  EXPECT_EQ(decisions(7808025022666236, 0.5), "11110100101111010110");
  EXPECT_EQ(decisions(42, 0.3), "10010000001000011100");

  Xorshift64 random(99);
  // For p at or below zero, or at or above one, the answer is p >= 1 and the state stays at the
  // seed. NaN fails both comparisons, so it takes a draw and still returns false.
  for (double p : {0.0, -1.0, -HUGE_VAL, 1.0, 2.0, HUGE_VAL}) {
    EXPECT_EQ(random.chance(p), p >= 1) << p;
    EXPECT_EQ(random.state(), 99u) << p;
  }
  EXPECT_FALSE(random.chance(NAN));  // steps but never fires
  EXPECT_NE(random.state(), 99u);
}

}  // namespace
}  // namespace trellic_chaos
