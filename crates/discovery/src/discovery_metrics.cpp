/*
 * Registers the discovery series in the process-wide default registry once and returns the same
 * handles on every call. register_metrics sets the help text of each metric name, then creates the
 * gauges and counters, splitting known endpoints into writer and reader and SEDP updates into
 * publication and subscription with a kind label.
 */
#include "discovery_metrics.hpp"

#include "trellic/monitor/labels.hpp"
#include "trellic/monitor/registry.hpp"

namespace trellic_discovery::discovery_metrics {

namespace {

using trellic_monitor::labels::Labels;
using trellic_monitor::registry::DEFAULT_REGISTRY;

// Two of these names carry two series each, told apart by the kind label, so five names give seven
// series.
constexpr const char* kParticipantsKnown = "dds_discovery_participants_known";
constexpr const char* kEndpointsKnown = "dds_discovery_endpoints_known";
constexpr const char* kSpdpAnnouncementsSent = "dds_discovery_spdp_announcements_sent_total";
constexpr const char* kSedpUpdates = "dds_discovery_sedp_updates_total";
constexpr const char* kTypeLookups = "dds_discovery_type_lookups_total";

DiscoveryMetrics register_metrics() {
  const auto registry = DEFAULT_REGISTRY.get();
  registry->set_help(kParticipantsKnown, "Bekannte Participants (trellic-monitor-1.0 §2.4)");
  registry->set_help(kEndpointsKnown, "Bekannte Endpoints (trellic-monitor-1.0 §2.4)");
  registry->set_help(kSpdpAnnouncementsSent, "SPDP-Announcements (trellic-monitor-1.0 §2.4)");
  registry->set_help(kSedpUpdates, "SEDP-Updates (trellic-monitor-1.0 §2.4)");
  registry->set_help(kTypeLookups, "TypeLookup-Requests (trellic-monitor-1.0 §2.4)");
  // Whatever the runtime's domain: all runtimes of a process share the series.
  const Labels domain = Labels().with("domain_id", "0");
  return {
      .participants_known = registry->gauge(kParticipantsKnown, domain),
      .writers_known = registry->gauge(kEndpointsKnown, domain.with("kind", "writer")),
      .readers_known = registry->gauge(kEndpointsKnown, domain.with("kind", "reader")),
      .spdp_announcements_sent = registry->counter(kSpdpAnnouncementsSent, domain),
      .sedp_publication_updates = registry->counter(kSedpUpdates, domain.with("kind", "publication")),
      .sedp_subscription_updates = registry->counter(kSedpUpdates, domain.with("kind", "subscription")),
      .type_lookups = registry->counter(kTypeLookups, domain),
  };
}

}  // namespace

const DiscoveryMetrics& discovery_metrics() {
  // A function-local static gives the once-only registration.
  static const DiscoveryMetrics metrics = register_metrics();
  return metrics;
}

}  // namespace trellic_discovery::discovery_metrics
