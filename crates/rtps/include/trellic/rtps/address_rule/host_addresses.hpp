#pragma once

// The IPv4 addresses of this host's interfaces (127.0.0.1 of loopback
// among them), as the runtime last listed them. One host is one trust
// domain: any process on it can send from each of them, so a datagram from
// one of them may speak for any participant that announced one (see
// participant_sources.hpp). The engine lists no interfaces itself; until the
// runtime gives it the list, this host has no address.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/rtps/address_rule/source_address.hpp"

namespace trellic_rtps::host_addresses {

// Addresses kept at most; further ones are passed over.
inline constexpr std::size_t kMaxHostAddresses = 32;

// Replaces the list; safe beside any number of readers.
void set_host_addresses(std::span<const std::array<std::uint8_t, 4>> addresses);

bool is_host_address(source_address::Ipv4Word address);

}  // namespace trellic_rtps::host_addresses
