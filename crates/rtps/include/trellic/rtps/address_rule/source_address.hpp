#pragma once

// IPv4 addresses as the address rule compares them: one word each, octets in
// wire order, so that a look-up is a few word compares per datagram.

#include <array>
#include <cstdint>
#include <optional>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::source_address {

using Ipv4Word = std::uint32_t;

Ipv4Word word_of(const std::array<std::uint8_t, 4>& address);

// The IPv4 address a locator names: of a UDPv4 locator, or of a UDPv6
// locator holding ::ffff:a.b.c.d; none for every other.
std::optional<Ipv4Word> ipv4_word_of(const wire_types::Locator& locator);

// Whether a datagram from the address can be anyone's: 0.0.0.0 (a socket
// that names no source, multicast on a host whose only interface is
// loopback), the limited broadcast 255.255.255.255 and multicast addresses
// are no sender's own. Such addresses are never announced either.
bool names_no_sender(Ipv4Word address);

// Whether the address is a loopback one (127.0.0.0/8): a datagram to it never
// leaves the host, so a participant that announces one is on this host.
bool is_loopback(Ipv4Word address);

}  // namespace trellic_rtps::source_address
