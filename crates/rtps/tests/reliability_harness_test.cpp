/*
 * Runs ReliabilityHarness over a table of cases that vary writers, readers, sample count and
 * sample size, over either a fault-free channel or one that loses, duplicates and delays traffic.
 * For each case it checks that the run reports no violation, finishes, delivers the full expected
 * count, and drops at least one message whenever loss is configured.
 */
#include "trellic/rtps/testing/support/reliability_harness.hpp"

#include <gtest/gtest.h>

using trellic_rtps::reliability_harness::ChannelFaults;
using trellic_rtps::reliability_harness::HarnessOptions;
using trellic_rtps::reliability_harness::ReliabilityHarness;

TEST(ReliabilityHarness, EveryReaderGetsEverySampleOnceInOrder) {
  const ChannelFaults clean{};
  const ChannelFaults hostile{.loss = 0.3, .duplicate = 0.1, .max_delay_steps = 4};
  struct Case {
    const char* name;
    HarnessOptions options;
  };
  const Case cases[] = {
      {"clean channel", {.writers = 1, .readers = 1, .samples_per_writer = 200, .sample_size = 64, .faults = clean}},
      {"small samples, several endpoints",
       {.writers = 3, .readers = 3, .samples_per_writer = 150, .sample_size = 64, .faults = hostile, .seed = 7}},
      {"another seed",
       {.writers = 2, .readers = 2, .samples_per_writer = 150, .sample_size = 1, .faults = hostile, .seed = 99}},
      {"at the fragment size",
       {.writers = 2, .readers = 2, .samples_per_writer = 60, .sample_size = 1344, .faults = hostile, .seed = 3}},
      {"fragmented samples",
       {.writers = 2, .readers = 2, .samples_per_writer = 40, .sample_size = 5000, .faults = hostile, .seed = 11}},
      {"reorder caches smaller than the window",
       {.writers = 2, .readers = 2, .samples_per_writer = 150, .sample_size = 64, .faults = hostile, .seed = 13,
        .reorder_capacity = 3}},
      {"large fragmented samples",
       {.writers = 1, .readers = 2, .samples_per_writer = 8, .sample_size = 65536, .faults = hostile, .seed = 5}},
  };
  for (const auto& c : cases) {
    // Every case shares one body, so the case name is attached to any failure.
    SCOPED_TRACE(c.name);
    ReliabilityHarness harness(c.options);
    const auto result = harness.run(200000);
    EXPECT_EQ(result.violation, "");
    EXPECT_TRUE(result.complete) << "after " << result.steps << " steps";
    // Each reader expects every writer's samples; for "small samples, several endpoints" that is 3
    // × 3 × 150 = 1350.
    EXPECT_EQ(result.delivered, c.options.writers * c.options.readers * c.options.samples_per_writer);
    // The clean case has loss 0, so only lossy cases must show drops.
    if (c.options.faults.loss > 0) {
      EXPECT_GT(result.dropped, 0u);
    }
  }
}
