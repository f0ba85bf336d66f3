#pragma once

// How large a datagram the route to a peer carries without IP
// fragmentation: the route's mtu less the IPv4 and UDP headers, at most
// 65507 (a loopback route gives 65507, a 1500-octet link 1472).

#include <cstdint>
#include <span>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_transport_udp::route {

// The smallest size over the UDPv4 locators, each asked of the system once
// per address and remembered; 0 when a route is unknown or no locator is
// UDPv4.
std::uint64_t largest_datagram_to(std::span<const trellic_rtps::wire_types::Locator> locators);

// The size for one route mtu (0 for a mtu that holds no UDP payload).
std::uint64_t datagram_size_for_mtu(std::int64_t mtu);

}  // namespace trellic_transport_udp::route
