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

}  // namespace

void handle_spdp_datagram(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes) {
  auto announcement = trellic_discovery::spdp::SpdpReader::parse_datagram(bytes);
  if (!announcement) return;
  if (announcement->sender == runtime.guid_prefix()) return;
  auto cache = runtime.participants().lock();
  if (!cache) return;
  (*cache)->insert({announcement->data, announcement->sender, announcement->vendor_id});
}

void recv_spdp_loop(DcpsRuntime& runtime, const std::atomic<bool>& stop) {
  receive_until_stopped(runtime, stop, runtime.sockets().spdp_multicast_rx, "recv-spdp-mc",
                        [&runtime](std::span<const std::uint8_t> bytes, RuntimeTime now) {
                          handle_spdp_datagram(runtime, bytes);
                          record_liveliness(runtime, bytes, now);
                        });
}

void recv_metatraffic_loop(DcpsRuntime& runtime, const std::atomic<bool>& stop) {
  receive_until_stopped(runtime, stop, runtime.sockets().metatraffic_rx, "recv-meta",
                        [&runtime](std::span<const std::uint8_t> bytes, RuntimeTime now) {
                          handle_spdp_datagram(runtime, bytes);
                          record_liveliness(runtime, bytes, now);
                        });
}

}  // namespace trellic_dcps::runtime
