/*
 * Tests the latency histogram: exact bucket edges, the empty state, minimum and maximum, and
 * counters and sum that saturate instead of wrapping.
 */
#include "trellic/foundation/tracing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using trellic_foundation::tracing::Histogram;

namespace {
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
}

TEST(Histogram, BucketEdges) {
  const struct {
    std::uint64_t ns;
    std::size_t bucket;
  } cases[] = {
      {0, 0},          {1, 0},           {2, 1},           {10, 1},           {11, 2},
      {100, 2},        {101, 3},         {1'000, 3},       {1'001, 4},        {10'000, 4},
      {10'001, 5},     {100'000, 5},     {150'000, 6},     {1'000'000, 6},    {1'000'001, 7},
      {10'000'000, 7}, {10'000'001, 8},  {100'000'000, 8}, {100'000'001, 9},  {1'000'000'000, 9},
      {1'000'000'001, 10}, {kMax, 10},
  };
  // Each case records one sample into a fresh histogram, so exactly one bucket must hold 1 and all
  // the others 0.
  for (const auto& c : cases) {
    Histogram h("lat");
    h.record(c.ns);
    EXPECT_EQ(Histogram::bucket_index(c.ns), c.bucket) << c.ns;
    for (std::size_t i = 0; i < Histogram::kBucketCount; ++i) {
      EXPECT_EQ(h.buckets[i], i == c.bucket ? 1u : 0u) << c.ns << " bucket " << i;
    }
  }
}

TEST(Histogram, EmptyThenMinMaxAndSaturatingSum) {
  Histogram h("lat");
  EXPECT_EQ(h.name, "lat");
  EXPECT_EQ(h.count, 0u);
  // min_ns starts at the largest value, so the first sample becomes the minimum.
  EXPECT_EQ(h.min_ns, kMax);
  EXPECT_EQ(h.max_ns, 0u);

  h.record(kMax);
  EXPECT_EQ(h.count, 1u);
  EXPECT_EQ(h.sum_ns, kMax);
  EXPECT_EQ(h.min_ns, kMax);
  EXPECT_EQ(h.max_ns, kMax);
  h.record(5);
  // Adding 5 to a sum that is already at the maximum leaves it at the maximum.
  EXPECT_EQ(h.sum_ns, kMax);
  EXPECT_EQ(h.min_ns, 5u);
  EXPECT_EQ(h.max_ns, kMax);
  EXPECT_EQ(h.count, 2u);
}

TEST(Histogram, CountsStopAtTheTop) {
  Histogram h("lat");
  h.count = kMax;
  h.buckets[3] = kMax;
  h.above_ten_seconds = kMax;
  h.record(500);
  // Twenty seconds lands in bucket 10, which was zero and becomes 1. Bucket 3 takes the 500, and
  // count, bucket 3 and above_ten_seconds were already at the top and stay there.
  h.record(20'000'000'000);
  EXPECT_EQ(h.count, kMax);
  EXPECT_EQ(h.buckets[3], kMax);
  EXPECT_EQ(h.buckets[10], 1u);
  EXPECT_EQ(h.above_ten_seconds, kMax);
}

TEST(Histogram, TracksSamplesAboveTenSecondsInsideTheLastBucket) {
  Histogram h("lat");
  // All four samples fall in bucket 10, but only 10'000'000'001 and kMax are above the ten-second
  // mark, so 10'000'000'000 itself is not counted there.
  const std::uint64_t samples[] = {1'000'000'001, 10'000'000'000, 10'000'000'001, kMax};
  for (std::uint64_t ns : samples) h.record(ns);
  EXPECT_EQ(h.buckets[10], 4u);
  EXPECT_EQ(h.above_ten_seconds, 2u);
}
