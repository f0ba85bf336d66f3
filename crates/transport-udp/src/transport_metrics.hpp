#pragma once

// The traffic counters of every UDP transport in the process, registered in
// the process-wide metrics registry on first use.

#include <memory>

#include "trellic/monitor/counter.hpp"

namespace trellic_transport_udp::transport_metrics {

using trellic_monitor::counter::Counter;

struct TransportMetrics {
  std::shared_ptr<Counter> packets_sent;
  std::shared_ptr<Counter> packets_received;
  std::shared_ptr<Counter> bytes_sent;
  std::shared_ptr<Counter> bytes_received;
  std::shared_ptr<Counter> send_errors;
};

// Sets the five help texts and registers the five counters the first time it
// is called; every later call returns the same counters.
const TransportMetrics& transport_metrics();

}  // namespace trellic_transport_udp::transport_metrics
