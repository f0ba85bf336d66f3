/*
 * Registers the UDP transport's five traffic counters in the default monitor registry and hands
 * the same set to every caller. register_metrics runs once, from the first call of
 * transport_metrics. It sets a help text for each metric name and takes each counter with the
 * label transport=udp.
 */
#include "transport_metrics.hpp"

#include "trellic/monitor/labels.hpp"
#include "trellic/monitor/registry.hpp"

namespace trellic_transport_udp::transport_metrics {

namespace {

using trellic_monitor::labels::Labels;
using trellic_monitor::registry::DEFAULT_REGISTRY;

constexpr const char* kPacketsSent = "dds_transport_packets_sent_total";
constexpr const char* kPacketsReceived = "dds_transport_packets_received_total";
constexpr const char* kBytesSent = "dds_transport_bytes_sent_total";
constexpr const char* kBytesReceived = "dds_transport_bytes_received_total";
constexpr const char* kSendErrors = "dds_transport_send_errors_total";

TransportMetrics register_metrics() {
  const auto registry = DEFAULT_REGISTRY.get();
  registry->set_help(kPacketsSent, "RTPS-Pakete gesendet (trellic-monitor-1.0 §2.1)");
  registry->set_help(kPacketsReceived, "RTPS-Pakete empfangen (trellic-monitor-1.0 §2.1)");
  registry->set_help(kBytesSent, "Bytes gesendet (trellic-monitor-1.0 §2.1)");
  registry->set_help(kBytesReceived, "Bytes empfangen (trellic-monitor-1.0 §2.1)");
  registry->set_help(kSendErrors, "Send-Fehler (trellic-monitor-1.0 §2.1)");
  // Only the send-error counter carries the extra label error_kind=io, so it is its own labelled
  // series under its name.
  const Labels udp = Labels().with("transport", "udp");
  return {
      .packets_sent = registry->counter(kPacketsSent, udp),
      .packets_received = registry->counter(kPacketsReceived, udp),
      .bytes_sent = registry->counter(kBytesSent, udp),
      .bytes_received = registry->counter(kBytesReceived, udp),
      .send_errors = registry->counter(kSendErrors, udp.with("error_kind", "io")),
  };
}

}  // namespace

const TransportMetrics& transport_metrics() {
  // A function-local static gives the once-only registration.
  static const TransportMetrics metrics = register_metrics();
  // The reference stays valid for the life of the process, so callers may keep it and share the
  // counters behind it.
  return metrics;
}

}  // namespace trellic_transport_udp::transport_metrics
