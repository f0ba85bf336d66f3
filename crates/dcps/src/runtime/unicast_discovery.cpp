/*
 * Implements discovery without multicast: recognises a join failure that means there is no route,
 * binds the SPDP receiver to the first free port of the fixed list, lists the loopback ports that
 * beacons go to, and reports the fallback. The bound port is meant to be passed back as own_port,
 * so the participant leaves itself out of its own destinations.
 */
#include "runtime/unicast_discovery.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace trellic_dcps::runtime {

using trellic_rtps::wire_types::Locator;
using trellic_transport_udp::io_error::IoError;
using trellic_transport_udp::udp_transport::UdpTransport;

bool lacks_multicast_route(const IoError& join_error) {
  // The system finds no interface for the group: no route leads to it.
  return join_error.os_code == ENODEV;
}

std::expected<UdpTransport, IoError> bind_unicast_discovery(std::uint16_t domain_port) {
  // With domain port 7400, indexes 0 to 9 try 7410, 7412, …, 7428, and the first bind that
  // succeeds wins. The sum is cast to 16 bits, so it wraps for a domain port near 65535.
  for (std::uint16_t index = 0; index < kUnicastDiscoveryIndexes; ++index) {
    auto bound = UdpTransport::bind_v4({0, 0, 0, 0}, unicast_discovery_port(domain_port, index));
    if (bound) return bound;
  }
  // Port 0 lets the system pick an ephemeral port. If that bind fails as well, its error is what
  // the caller gets.
  return UdpTransport::bind_v4({0, 0, 0, 0}, 0);
}

std::vector<Locator> unicast_discovery_destinations(std::uint16_t domain_port, std::uint16_t own_port) {
  std::vector<Locator> destinations;
  for (std::uint16_t index = 0; index < kUnicastDiscoveryIndexes; ++index) {
    const std::uint16_t port = unicast_discovery_port(domain_port, index);
    // When the receiver fell back to an ephemeral port, own_port matches none of the list, so all
    // ten ports are destinations.
    if (port != own_port) destinations.push_back(Locator::udp_v4({127, 0, 0, 1}, port));
  }
  return destinations;
}

void say_running_without_multicast(const trellic_transport_udp::udp_transport::Ipv4Address& group,
                                   const IoError& join_error) {
  // Static, so the message appears once per process however many participants fail to join. Later
  // calls print nothing, even with another group or error.
  static std::once_flag said;
  std::call_once(said, [&] {
    const std::string address = std::to_string(group[0]) + "." + std::to_string(group[1]) + "." +
                                std::to_string(group[2]) + "." + std::to_string(group[3]);
    std::fprintf(stderr,
                 "trellic: joining the discovery multicast group %s (IP_ADD_MEMBERSHIP) failed: %s: no route "
                 "for multicast. Running without multicast: participants on this host are found by unicast, "
                 "those on other hosts are not; to reach them, add a route for multicast, e.g. "
                 "`ip route add 224.0.0.0/4 dev eth0`.\n",
                 address.c_str(), join_error.message().c_str());
  });
}

}  // namespace trellic_dcps::runtime
