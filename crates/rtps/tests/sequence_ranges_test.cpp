/*
 * Exercises SequenceRanges as a set of sequence numbers held as runs of consecutive values. insert
 * and insert_range merge runs that touch or overlap. erase_below and erase_range trim, split or
 * drop runs, and the queries report run ends, gaps and sizes. Each test walks one set through a
 * series of calls, so later expectations depend on the state earlier calls left, including at the
 * very ends of the SequenceNumber range.
 */
#include "trellic/rtps/endpoints/sequence_ranges.hpp"

#include <gtest/gtest.h>

#include <limits>

using trellic_rtps::sequence_ranges::SequenceRanges;
using trellic_rtps::wire_types::SequenceNumber;

namespace {
constexpr SequenceNumber kMax = std::numeric_limits<SequenceNumber>::max();
constexpr SequenceNumber kMin = std::numeric_limits<SequenceNumber>::min();
}  // namespace

TEST(SequenceRanges, MergesAdjacentAndOverlappingRuns) {
  SequenceRanges set;
  set.insert(5);
  set.insert_range(7, 9);
  EXPECT_EQ(set.run_count(), 2u);
  set.insert(6);  // bridges both
  EXPECT_EQ(set.run_count(), 1u);
  EXPECT_EQ(set.run_end(5), 9);
  set.insert_range(1, 20);  // swallows
  set.insert_range(30, 25);  // empty
  EXPECT_EQ(set.run_count(), 1u);
  // After the swallow the set is the single run 1 to 20, so the first gap from 3 is 21. 0 lies
  // outside the set, so it is its own answer.
  EXPECT_EQ(set.first_absent_from(3), 21);
  EXPECT_EQ(set.first_absent_from(0), 0);
  EXPECT_FALSE(set.contains(21));
  set.insert_range(22, 40);
  EXPECT_EQ(set.run_count(), 2u);
  set.insert(21);
  EXPECT_EQ(set.run_count(), 1u);
  EXPECT_EQ(set.run_end(1), 40);
}

TEST(SequenceRanges, EraseBelowSplitsARun) {
  SequenceRanges set;
  set.insert_range(1, 10);
  set.insert_range(20, 30);
  set.erase_below(5);
  EXPECT_FALSE(set.contains(4));
  EXPECT_TRUE(set.contains(5));
  set.erase_below(25);
  EXPECT_EQ(set.run_count(), 1u);
  EXPECT_EQ(set.first_absent_from(25), 31);
  set.erase_below(kMin);
  EXPECT_TRUE(set.contains(25));
}

TEST(SequenceRanges, EndsOfTheRangeDoNotOverflow) {
  SequenceRanges set;
  set.insert_range(kMax - 3, kMax);
  set.insert_range(kMin, kMin + 2);
  set.insert(kMax - 5);
  // kMax - 2 through kMax are all present and nothing follows kMax, so the answer is nullopt
  // rather than a value wrapped round to kMin.
  EXPECT_EQ(set.first_absent_from(kMax - 2), std::nullopt);
  EXPECT_EQ(set.first_absent_from(kMax - 5), kMax - 4);
  EXPECT_EQ(set.first_absent_from(kMin), kMin + 3);
  set.insert_range(kMin, kMax);
  EXPECT_EQ(set.run_count(), 1u);
  EXPECT_TRUE(set.contains(0));
  set.erase_below(kMax);
  EXPECT_EQ(set.run_end(kMax), kMax);
  EXPECT_FALSE(set.contains(kMax - 1));
}

TEST(SequenceRanges, EraseRangeSplitsAndDropsRunsAndCountSaturates) {
  SequenceRanges set;
  set.insert_range(1, 10);
  set.insert_range(20, 30);
  set.insert_range(40, 50);
  EXPECT_EQ(set.count(), 32u);
  set.erase_range(5, 6);  // splits the first run
  EXPECT_EQ(set.run_count(), 4u);
  EXPECT_FALSE(set.contains(5));
  EXPECT_TRUE(set.contains(7));
  // Trims 7 to 10 down to 7, drops 20 to 30 whole and trims 40 to 50 to 46 to 50, leaving the
  // three runs 1 to 4, 7 and 46 to 50.
  set.erase_range(8, 45);  // cuts two ends and drops the run between
  EXPECT_EQ(set.run_count(), 3u);
  EXPECT_EQ(set.run_end(7), 7);
  EXPECT_FALSE(set.contains(25));
  EXPECT_EQ(set.first_present_from(8), 46);
  set.erase_range(30, 20);  // empty
  EXPECT_EQ(set.count(), 4u + 1u + 5u);
  set.insert_range(kMin, kMax);
  // The full range holds 2^64 numbers, one more than a uint64 can hold, so count stops at the
  // type's maximum instead of wrapping to zero.
  EXPECT_EQ(set.count(), std::numeric_limits<std::uint64_t>::max());
  set.erase_range(kMin, kMin);
  set.erase_range(kMax, kMax);
  EXPECT_EQ(set.run_count(), 1u);
  EXPECT_FALSE(set.contains(kMin));
  EXPECT_FALSE(set.contains(kMax));
  set.erase_range(kMin, kMax);
  EXPECT_TRUE(set.empty());
}
