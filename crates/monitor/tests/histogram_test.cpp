/*
 * Tests for labelled histograms and for the registry's histogram table, including how each behaves
 * after a holder of its lock failed and left it poisoned.
 */
#include "trellic/monitor/histogram.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "trellic/monitor/registry.hpp"

using trellic_monitor::histogram::LabeledHistogram;
using trellic_monitor::labels::Labels;
using trellic_monitor::registry::Registry;

namespace {

template <typename Lockable>
void fail_while_holding(Lockable& lockable) {
  try {
    auto guard = lockable.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

TEST(LabeledHistogram, RecordsAndSnapshotsACopy) {
  LabeledHistogram h("dds_lat_seconds", Labels().with("topic", "t"));
  h.record_ns(150'000);
  auto copy = h.snapshot();
  h.record_ns(3);
  EXPECT_EQ(copy.name, "dds_lat_seconds");
  EXPECT_EQ(copy.count, 1u);
  // 150000 ns is 1.5e-4 s and lands in bucket 6, the bucket rendered with bound 1e-03 in the
  // Prometheus tests.
  EXPECT_EQ(copy.buckets[6], 1u);
  EXPECT_EQ(h.snapshot().count, 2u);
}

TEST(LabeledHistogram, PoisonedLockDropsSamplesAndSnapshotsEmpty) {
  LabeledHistogram h("dds_lat_seconds", Labels());
  h.record_ns(10);
  // After poisoning, the 20 ns sample is dropped and snapshot gives an empty histogram under the
  // same name. The inner value keeps the sample recorded before.
  fail_while_holding(h.inner());
  h.record_ns(20);
  const auto copy = h.snapshot();
  EXPECT_EQ(copy.name, "dds_lat_seconds");
  EXPECT_EQ(copy.count, 0u);
  EXPECT_EQ(copy.sum_ns, 0u);
  EXPECT_EQ(copy.min_ns, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(copy.max_ns, 0u);
  // The count of 1 is the 10 ns sample recorded before the failure.
  EXPECT_EQ((*h.inner().lock_ignoring_poison()).count, 1u);
}

TEST(RegistryHistogram, GetOrCreatePerNameAndLabels) {
  Registry r;
  auto a = r.histogram("dds_lat_seconds", Labels().with("b", "1").with("a", "2"));
  auto b = r.histogram("dds_lat_seconds", Labels().with("a", "2").with("b", "1"));
  auto other = r.histogram("dds_lat_seconds", Labels().with("a", "3").with("b", "1"));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), other.get());
  EXPECT_EQ(a->name(), "dds_lat_seconds");
  // Labels compare equal whatever the order of the with() calls, because keys are kept sorted.
  EXPECT_EQ(a->labels(), Labels().with("a", "2").with("b", "1"));
  a->record_ns(1);
  a.reset();
  b.reset();
  // The registry keeps its share.
  EXPECT_EQ(r.histogram("dds_lat_seconds", Labels().with("a", "2").with("b", "1"))->snapshot().count, 1u);
  // Two series exist: {a=2,b=1} and {a=3,b=1}.
  EXPECT_EQ(r.snapshot().histograms.size(), 2u);
}

TEST(RegistryHistogram, PoisonedTableHandsOutUnregisteredHistograms) {
  Registry r;
  fail_while_holding(r.histograms());
  auto h = r.histogram("dds_lat_seconds", Labels());
  h->record_ns(42);
  EXPECT_EQ(h->snapshot().count, 1u);
  // On a poisoned table, each call makes a fresh histogram that the registry neither stores nor
  // snapshots.
  EXPECT_NE(r.histogram("dds_lat_seconds", Labels()).get(), h.get());
  EXPECT_TRUE(r.snapshot().histograms.empty());
}
