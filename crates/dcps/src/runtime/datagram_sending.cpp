#include "crates/dcps/src/runtime/datagram_sending.hpp"

#include <algorithm>
#include <vector>

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::wire_types::Locator;

// The datagrams bound for one locator, in the order they were produced.
struct Destination {
  Locator locator;
  std::vector<std::span<const std::uint8_t>> datagrams;
};

}  // namespace

void send_datagrams(const trellic_transport_udp::udp_transport::UdpTransport& socket,
                    std::span<const trellic_rtps::message_builder::OutboundDatagram> datagrams) {
  // Grouped by locator so that each destination's datagrams leave in one
  // batch; a call has few destinations, so a linear search finds them.
  std::vector<Destination> destinations;
  for (const auto& datagram : datagrams) {
    if (!datagram.targets) continue;
    for (const auto& target : *datagram.targets) {
      if (target.kind != trellic_rtps::wire_types::kLocatorKindUdpV4) continue;
      auto found = std::find_if(destinations.begin(), destinations.end(),
                                [&](const Destination& d) { return d.locator == target; });
      if (found == destinations.end()) found = destinations.insert(destinations.end(), Destination{target, {}});
      found->datagrams.emplace_back(datagram.bytes);
    }
  }
  for (const auto& destination : destinations) (void)socket.send_many(destination.locator, destination.datagrams);
}

}  // namespace trellic_dcps::runtime
