/*
 * Tests Registry::snapshot, which copies the counter, gauge, histogram and help tables into four
 * lists of key and value pairs. The tests check that an empty registry gives four empty lists.
 * They check that a snapshot is a copy that later updates to the metrics do not reach. They check
 * that a poisoned table gives an empty list while the other tables are still copied.
 */
#include <gtest/gtest.h>


#include "trellic/monitor/histogram.hpp"
#include "trellic/monitor/registry.hpp"

using trellic_monitor::labels::Labels;
using trellic_monitor::labels::MetricKey;
using trellic_monitor::registry::Registry;

TEST(RegistrySnapshot, EmptyRegistryGivesFourEmptyLists) {
  Registry r;
  const auto s = r.snapshot();
  EXPECT_TRUE(s.counters.empty());
  EXPECT_TRUE(s.gauges.empty());
  EXPECT_TRUE(s.histograms.empty());
  EXPECT_TRUE(s.help.empty());
}

TEST(RegistrySnapshot, CopiesEveryTableAndStaysIndependent) {
  Registry r;
  auto c = r.counter("dds_c_total", Labels().with("k", "v"));
  c->add(7);
  r.gauge("dds_g", Labels())->set(-3);
  auto h = r.histogram("dds_h_seconds", Labels().with("topic", "t"));
  h->record_ns(5);
  r.set_help("dds_c_total", "help text");

  const auto s = r.snapshot();
  // These updates come after the snapshot, so the snapshot must still hold a count of 7 and a
  // histogram count of 1.
  c->add(100);
  h->record_ns(6);

  ASSERT_EQ(s.counters.size(), 1u);
  EXPECT_EQ(s.counters[0].first, (MetricKey{"dds_c_total", Labels().with("k", "v")}));
  EXPECT_EQ(s.counters[0].second, 7u);
  ASSERT_EQ(s.gauges.size(), 1u);
  EXPECT_EQ(s.gauges[0].second, -3);
  ASSERT_EQ(s.histograms.size(), 1u);
  EXPECT_EQ(s.histograms[0].first.name, "dds_h_seconds");
  EXPECT_EQ(s.histograms[0].second.count, 1u);
  ASSERT_EQ(s.help.size(), 1u);
  EXPECT_EQ(s.help[0].second, "help text");
}

TEST(RegistrySnapshot, PoisonedTablesAreSkippedOthersFilled) {
  Registry r;
  r.counter("dds_c_total", Labels())->inc();
  r.gauge("dds_g", Labels())->set(1);
  r.histogram("dds_h_seconds", Labels())->record_ns(1);
  r.set_help("dds_g", "g");
  // Only the counter and help tables are poisoned, so their two lists come back empty while the
  // gauge and histogram lists keep one entry each.
  r.counters().poison();
  r.help().poison();
  const auto s = r.snapshot();
  EXPECT_TRUE(s.counters.empty());
  EXPECT_EQ(s.gauges.size(), 1u);
  EXPECT_EQ(s.histograms.size(), 1u);
  EXPECT_TRUE(s.help.empty());
}
