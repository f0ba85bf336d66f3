#include "runtime/datagram_sending.hpp"

#include <algorithm>
#include <vector>

#include "trellic/foundation/byte_vector_pool.hpp"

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
                    std::span<trellic_rtps::message_builder::OutboundDatagram> datagrams) {
  if (datagrams.empty()) return;
  // Grouped by locator so that each destination's datagrams leave in one
  // batch; a call has few destinations, so a linear search finds them. The
  // lists are kept per thread, so a steady stream allocates nothing here.
  thread_local std::vector<Destination> destinations;
  std::size_t used = 0;
  for (const auto& datagram : datagrams) {
    if (!datagram.targets) continue;
    for (const auto& target : *datagram.targets) {
      if (target.kind != trellic_rtps::wire_types::kLocatorKindUdpV4) continue;
      const auto end = destinations.begin() + static_cast<std::ptrdiff_t>(used);
      auto found =
          std::find_if(destinations.begin(), end, [&](const Destination& d) { return d.locator == target; });
      if (found == end) {
        if (used == destinations.size()) destinations.emplace_back();
        found = destinations.begin() + static_cast<std::ptrdiff_t>(used++);
        found->locator = target;
        found->datagrams.clear();
      }
      found->datagrams.emplace_back(datagram.bytes);
    }
  }
  for (std::size_t i = 0; i < used; ++i) {
    (void)socket.send_many(destinations[i].locator, destinations[i].datagrams);
    destinations[i].datagrams.clear();
  }
  for (auto& datagram : datagrams) trellic_foundation::byte_vector_pool::give(std::move(datagram.bytes));
}

}  // namespace trellic_dcps::runtime
