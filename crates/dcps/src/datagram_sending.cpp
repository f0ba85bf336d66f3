/*
 * Sends the bytes of each outbound datagram to every UDPv4 locator it targets, one send per
 * target. Datagrams without targets and locators of other kinds are skipped, and send results are
 * discarded.
 */
#include "crates/dcps/src/datagram_sending.hpp"

namespace trellic_dcps::runtime {

void send_datagrams(const trellic_transport_udp::udp_transport::UdpTransport& socket,
                    std::span<const trellic_rtps::message_builder::OutboundDatagram> datagrams) {
  for (const auto& datagram : datagrams) {
    if (!datagram.targets) continue;
    for (const auto& target : *datagram.targets) {
      if (target.kind != trellic_rtps::wire_types::kLocatorKindUdpV4) continue;
      (void)socket.send(target, datagram.bytes);
    }
  }
}

}  // namespace trellic_dcps::runtime
