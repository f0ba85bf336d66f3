#pragma once

// The RTPS engine's counters in the process-wide metrics registry,
// registered once on first use and then updated lock-free.

#include <memory>

#include "crates/monitor/src/counter.hpp"

namespace trellic_rtps::metrics {

using trellic_monitor::counter::Counter;

struct RtpsCounters {
  std::shared_ptr<Counter> heartbeats_sent;      // every HEARTBEAT built
  std::shared_ptr<Counter> acknacks_received;    // every ACKNACK handed to a writer
  std::shared_ptr<Counter> retransmits;          // every repaired sample or fragment
  std::shared_ptr<Counter> fragmented_samples;   // every repaired fragment
  std::shared_ptr<Counter> samples_dropped;      // registered for the exposition; never incremented
  std::shared_ptr<Counter> unknown_submessages;  // registered for the exposition; never incremented
  // Fragments a reader's assembler refused because its byte budget was spent.
  std::shared_ptr<Counter> fragments_over_budget;
  // Samples a best-effort reader dropped, oldest first, from its full channel.
  std::shared_ptr<Counter> reader_channel_overflow;
};

// Registers the series in the default registry on the first call (exactly
// once, even under concurrent first use); later calls return the same record.
const RtpsCounters& counters();

}  // namespace trellic_rtps::metrics
