/*
 * Tests for label sets, the registry's get-or-create counters and gauges and its help texts,
 * behaviour after a table's lock is poisoned, counter wrap-around, concurrent registration and the
 * process-wide default registry.
 */
#include "trellic/monitor/registry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

using trellic_monitor::labels::Labels;
using trellic_monitor::registry::DEFAULT_REGISTRY;
using trellic_monitor::registry::Registry;

TEST(Labels, SortsByKeyAndReplacesExistingKeys) {
  // with() keeps keys sorted bytewise, and a repeated key replaces the value. zeta is set to 1,
  // then 4, and appears once. "al" sorts before "alpha" because it is a prefix of it.
  const Labels l = Labels().with("zeta", "1").with("alpha", "2").with("al", "3").with("zeta", "4");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l.pairs()[0].first, "al");
  EXPECT_EQ(l.pairs()[1].first, "alpha");
  EXPECT_EQ(l.pairs()[2].first, "zeta");
  EXPECT_EQ(l.pairs()[2].second, "4");
  // Byte-wise: upper case sorts before lower case.
  const Labels cased = Labels().with("b", "").with("B", "");
  EXPECT_EQ(cased.pairs()[0].first, "B");
}

TEST(Registry, GetOrCreateSharesOneSeriesPerNameAndLabels) {
  Registry r;
  auto a = r.counter("dds_x_total", Labels().with("b", "1").with("a", "2"));
  auto b = r.counter("dds_x_total", Labels().with("a", "2").with("b", "1"));
  auto other_labels = r.counter("dds_x_total", Labels().with("a", "3"));
  // A gauge with the same name and labels as a counter lives in a separate table and is a separate
  // series.
  auto gauge = r.gauge("dds_x_total", Labels().with("a", "2").with("b", "1"));
  a->inc();
  b->add(4);
  gauge->set(-7);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b->get(), 5u);
  EXPECT_EQ(other_labels->get(), 0u);
  EXPECT_EQ(gauge->get(), -7);
  // Two counter series exist: {a=2,b=1} and {a=3}.
  EXPECT_EQ((**r.counters().lock()).size(), 2u);
  EXPECT_EQ((**r.gauges().lock()).size(), 1u);
  // The registry keeps its share after the callers drop theirs.
  a.reset();
  b.reset();
  EXPECT_EQ(r.counter("dds_x_total", Labels().with("a", "2").with("b", "1"))->get(), 5u);
}

TEST(Registry, LastHelpWins) {
  Registry r;
  r.set_help("dds_x_total", "first");
  r.set_help("dds_x_total", "second");
  EXPECT_EQ((**r.help().lock()).at("dds_x_total"), "second");
}

TEST(Registry, PoisonedTablesHandOutUnregisteredSeries) {
  Registry r;
  try {
    auto guard = r.counters().lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  auto first = r.counter("dds_y_total", Labels());
  first->inc();
  auto second = r.counter("dds_y_total", Labels());
  // With the counters table poisoned, each call returns a new counter that is not stored. The
  // second one therefore starts at 0 and the table stays empty.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(second->get(), 0u);
  EXPECT_TRUE((*r.counters().lock_ignoring_poison()).empty());
  // poison() marks the help table directly, after which set_help stores nothing.
  r.help().poison();
  r.set_help("dds_y_total", "ignored");
  EXPECT_TRUE((*r.help().lock_ignoring_poison()).empty());
  // The other tables are untouched.
  r.gauge("dds_z", Labels())->set(1);
  EXPECT_EQ((**r.gauges().lock()).size(), 1u);
}

TEST(Registry, CounterWrapsAtTheTop) {
  Registry r;
  auto c = r.counter("dds_w_total", Labels());
  c->add(std::numeric_limits<std::uint64_t>::max());
  c->inc();
  // Counters wrap modulo 2^64: max plus 1 gives 0.
  EXPECT_EQ(c->get(), 0u);
}

TEST(Registry, ConcurrentRegistrationAndCounting) {
  Registry r;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&r, t] {
      for (int i = 0; i < 2000; ++i) {
        r.counter("dds_c_total", Labels().with("k", "shared"))->inc();
        r.counter("dds_c_total", Labels().with("k", std::to_string(t)))->inc();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(r.counter("dds_c_total", Labels().with("k", "shared"))->get(), 16000u);
  // Nine series exist: the shared one plus one per thread key 0 to 7. The shared counter receives
  // 8 × 2000 = 16000 increments.
  EXPECT_EQ((**r.counters().lock()).size(), 9u);
}

TEST(DefaultRegistry, IsOneRegistryForEveryThread) {
  std::shared_ptr<Registry> seen[4];
  std::vector<std::thread> threads;
  // Each thread stores the registry it sees, and every slot must hold the same pointer.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = DEFAULT_REGISTRY.get(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s.get(), seen[0].get());
  EXPECT_EQ(DEFAULT_REGISTRY.get().get(), seen[0].get());
}
