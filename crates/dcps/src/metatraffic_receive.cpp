// The two metatraffic receive threads. Neither sends anything: what SEDP and
// writer liveliness owe in answer leaves with the tick thread.

#include "crates/dcps/src/metatraffic_receive.hpp"

#include "crates/dcps/src/receive_loop.hpp"
#include "crates/dcps/src/runtime.hpp"
#include "crates/dcps/src/thread_bodies.hpp"
#include "crates/discovery/src/spdp/reader.hpp"

namespace trellic_dcps::runtime {

namespace {

void record_liveliness(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now) {
  if (auto wlp = runtime.wlp().lock()) (void)(*wlp)->handle_datagram(bytes, now);
}

// Whether SEDP took publication or subscription data, new or repeated, from
// the datagram. A poisoned stack or an undecodable datagram delivers nothing.
bool sedp_delivered_endpoints(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now) {
  auto sedp = runtime.sedp().lock();
  if (!sedp) return false;
  auto events = (*sedp)->handle_datagram(bytes, now);
  return events.has_value() && !events->empty();
}

// Every local writer, then every local reader, whatever its topic. Runs with
// no lock held: matching takes the slot and SEDP locks one at a time.
void rematch_local_endpoints(DcpsRuntime& runtime) {
  for (const auto& [id, slot] : runtime.writer_slots_snapshot()) runtime.match_local_writer_against_cache(id);
  for (const auto& [id, slot] : runtime.reader_slots_snapshot()) runtime.match_local_reader_against_cache(id);
}

}  // namespace

void handle_spdp_datagram(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes) {
  auto announcement = trellic_discovery::spdp::SpdpReader::parse_datagram(bytes);
  if (!announcement) return;
  if (announcement->sender == runtime.guid_prefix()) return;
  bool is_new = false;
  {
    auto cache = runtime.participants().lock();
    if (!cache) return;
    is_new = (*cache)->insert({announcement->data, announcement->sender, announcement->vendor_id});
  }
  if (!is_new) return;
  if (auto sedp = runtime.sedp().lock()) (*sedp)->on_participant_discovered(announcement->data);
}

namespace {

// Both metatraffic sockets carry SPDP, SEDP and liveliness alike. Their
// traffic is sparse: the threads sleep until it comes (no busy poll) and
// queue no answers.
void receive_metatraffic(DcpsRuntime& runtime, const std::atomic<bool>& stop, const UdpTransport& socket,
                         std::string_view short_name) {
  receive_until_stopped(
      runtime, stop, socket, short_name, std::chrono::nanoseconds::zero(),
      [&runtime](std::span<const std::uint8_t> bytes, RuntimeTime now) {
        handle_spdp_datagram(runtime, bytes);
        if (sedp_delivered_endpoints(runtime, bytes, now)) rematch_local_endpoints(runtime);
        record_liveliness(runtime, bytes, now);
      },
      [] {});
}

}  // namespace

// The SPDP port is also the metatraffic multicast locator that the
// participant announces, so peers may send SEDP traffic there (one datagram
// for all the participants that share it): it goes to SEDP as on the unicast
// port.
void recv_spdp_loop(DcpsRuntime& runtime, const std::atomic<bool>& stop) {
  receive_metatraffic(runtime, stop, runtime.sockets().spdp_multicast_rx, "recv-spdp-mc");
}

void recv_metatraffic_loop(DcpsRuntime& runtime, const std::atomic<bool>& stop) {
  receive_metatraffic(runtime, stop, runtime.sockets().metatraffic_rx, "recv-meta");
}

}  // namespace trellic_dcps::runtime
