/*
 * Checks that discovery_metrics() returns one shared object whose use registers the discovery
 * gauges and counters in the default registry. The test takes a single snapshot of that registry,
 * looks up each series' help text and each labelled key, and then compares two handles with what
 * the registry returns for the same keys.
 */
#include "discovery_metrics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "trellic/monitor/registry.hpp"

namespace {

using trellic_discovery::discovery_metrics::discovery_metrics;
using trellic_monitor::labels::Labels;
using trellic_monitor::labels::MetricKey;
using trellic_monitor::registry::DEFAULT_REGISTRY;

TEST(DiscoveryMetrics, RegistersTheSevenSeriesWithTheirHelpTextsInTheDefaultRegistry) {
  const auto& metrics = discovery_metrics();
  // Two calls yield the same address, so every caller shares one set of handles.
  EXPECT_EQ(&metrics, &discovery_metrics());

  // The snapshot is taken after discovery_metrics() has run, so the series it registers are
  // already present.
  const auto snapshot = DEFAULT_REGISTRY.get()->snapshot();
  auto help_of = [&](std::string_view name) -> std::string {
    for (const auto& [key, text] : snapshot.help) {
      if (key == name) return std::string(text);
    }
    return "<none>";
  };
  EXPECT_EQ(help_of("dds_discovery_participants_known"), "Bekannte Participants (trellic-monitor-1.0 §2.4)");
  EXPECT_EQ(help_of("dds_discovery_endpoints_known"), "Bekannte Endpoints (trellic-monitor-1.0 §2.4)");
  EXPECT_EQ(help_of("dds_discovery_spdp_announcements_sent_total"), "SPDP-Announcements (trellic-monitor-1.0 §2.4)");
  EXPECT_EQ(help_of("dds_discovery_sedp_updates_total"), "SEDP-Updates (trellic-monitor-1.0 §2.4)");
  EXPECT_EQ(help_of("dds_discovery_type_lookups_total"), "TypeLookup-Requests (trellic-monitor-1.0 §2.4)");

  // Every series carries domain_id 0. The endpoint and SEDP series add a kind label, so each of
  // those names appears under two distinct keys.
  const Labels domain = Labels().with("domain_id", "0");
  auto has_gauge = [&](const MetricKey& key) {
    for (const auto& [k, value] : snapshot.gauges) {
      if (k == key) return true;
    }
    return false;
  };
  auto has_counter = [&](const MetricKey& key) {
    for (const auto& [k, value] : snapshot.counters) {
      if (k == key) return true;
    }
    return false;
  };
  // Seven keys in all: one participants gauge, two endpoint gauges, and four counters, of which
  // the SEDP one is split into publication and subscription.
  EXPECT_TRUE(has_gauge({"dds_discovery_participants_known", domain}));
  EXPECT_TRUE(has_gauge({"dds_discovery_endpoints_known", domain.with("kind", "writer")}));
  EXPECT_TRUE(has_gauge({"dds_discovery_endpoints_known", domain.with("kind", "reader")}));
  EXPECT_TRUE(has_counter({"dds_discovery_spdp_announcements_sent_total", domain}));
  EXPECT_TRUE(has_counter({"dds_discovery_sedp_updates_total", domain.with("kind", "publication")}));
  EXPECT_TRUE(has_counter({"dds_discovery_sedp_updates_total", domain.with("kind", "subscription")}));
  EXPECT_TRUE(has_counter({"dds_discovery_type_lookups_total", domain}));

  // The handles are the registered series, not private copies.
  EXPECT_EQ(metrics.writers_known,
            DEFAULT_REGISTRY.get()->gauge("dds_discovery_endpoints_known", domain.with("kind", "writer")));
  // gauge() and counter(), given an already registered name and label set, return a handle equal
  // to the one discovery_metrics() holds.
  EXPECT_EQ(metrics.type_lookups, DEFAULT_REGISTRY.get()->counter("dds_discovery_type_lookups_total", domain));
}

}  // namespace
