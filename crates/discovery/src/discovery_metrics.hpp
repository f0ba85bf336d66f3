#pragma once

// The discovery series of the process-wide metrics registry. Every runtime of
// the process counts into the same series, all labelled domain_id="0".

#include <memory>

#include "trellic/monitor/counter.hpp"
#include "trellic/monitor/gauge.hpp"

namespace trellic_discovery::discovery_metrics {

using trellic_monitor::counter::Counter;
using trellic_monitor::gauge::Gauge;

struct DiscoveryMetrics {
  std::shared_ptr<Gauge> participants_known;
  std::shared_ptr<Gauge> writers_known;  // registered, never updated
  std::shared_ptr<Gauge> readers_known;  // registered, never updated
  std::shared_ptr<Counter> spdp_announcements_sent;
  std::shared_ptr<Counter> sedp_publication_updates;   // registered, never updated
  std::shared_ptr<Counter> sedp_subscription_updates;  // registered, never updated
  std::shared_ptr<Counter> type_lookups;               // registered, never updated
};

// Sets the five help texts and registers the seven series the first time it
// is called; every later call returns the same series.
const DiscoveryMetrics& discovery_metrics();

}  // namespace trellic_discovery::discovery_metrics
