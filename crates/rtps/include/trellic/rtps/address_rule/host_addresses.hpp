#pragma once

// The IPv4 addresses of this host's interfaces (127.0.0.1 of loopback
// among them), as the runtime last listed them. One host is one trust
// domain: any process on it can send from each of them, so a datagram from
// one of them may speak for any participant that announced one (see
// participant_sources.hpp). The engine lists no interfaces itself; until the
// runtime gives it the list, this host has no address.
//
// Beside them, the broadcast addresses of this host's subnets (10.9.0.255
// of 10.9.0.1/24): the kernel delivers a datagram that claims one as its
// source like any other, yet no sender owns it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/rtps/address_rule/source_address.hpp"

namespace trellic_rtps::host_addresses {

// Addresses kept at most, of each list; further ones are passed over.
inline constexpr std::size_t kMaxHostAddresses = 32;

// Replaces both lists; safe beside any number of readers, who go on reading
// the lists replaced until the new ones are whole.
void set_host_addresses(std::span<const std::array<std::uint8_t, 4>> addresses,
                        std::span<const std::array<std::uint8_t, 4>> subnet_broadcasts = {});

bool is_host_address(source_address::Ipv4Word address);

bool is_subnet_broadcast(source_address::Ipv4Word address);

// Whether a datagram from the address speaks for no one on this host: an
// address that names no sender anywhere (source_address::names_no_sender)
// or the broadcast address of one of this host's subnets.
bool names_no_sender_here(source_address::Ipv4Word address);

}  // namespace trellic_rtps::host_addresses
