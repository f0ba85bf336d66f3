#pragma once

// Discovery where multicast cannot serve: on a host (or network namespace)
// without a route for 224.0.0.0/4 the SPDP group cannot be joined. The
// participant then receives beacons at the first free port of a short fixed
// list of discovery ports and sends its beacons to every port of that list
// on 127.0.0.1, so participants on the same host still find each other;
// first contact is answered at the announced metatraffic locator, so a
// participant that found no free port is still found by those it reaches.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/transport-udp/io_error.hpp"
#include "trellic/transport-udp/udp_transport.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// Participant indexes 0 to 9: ports domain port + 10 + 2 × index.
inline constexpr std::uint16_t kUnicastDiscoveryIndexes = 10;

inline std::uint16_t unicast_discovery_port(std::uint16_t domain_port, std::uint16_t index) {
  return static_cast<std::uint16_t>(domain_port + 10 + 2 * index);
}

// Whether joining the SPDP group failed for want of a route for multicast.
bool lacks_multicast_route(const trellic_transport_udp::io_error::IoError& join_error);

// The SPDP receiver without multicast: bound to the first free discovery
// port on 0.0.0.0, or to an ephemeral port when all are taken.
std::expected<trellic_transport_udp::udp_transport::UdpTransport, trellic_transport_udp::io_error::IoError>
bind_unicast_discovery(std::uint16_t domain_port);

// Where beacons and liveliness pulses go without multicast: every discovery
// port on 127.0.0.1 but own_port.
std::vector<trellic_rtps::wire_types::Locator> unicast_discovery_destinations(std::uint16_t domain_port,
                                                                              std::uint16_t own_port);

// Says on standard error, once per process, that the group could not be
// joined, why, what the participant does instead and how to give it
// multicast.
void say_running_without_multicast(const trellic_transport_udp::udp_transport::Ipv4Address& group,
                                   const trellic_transport_udp::io_error::IoError& join_error);

}  // namespace trellic_dcps::runtime
