#pragma once

// The address a participant announces for one of its sockets.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "trellic/dcps/runtime/runtime_config.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// One IPv4 address of a host interface, as the kernel lists it.
struct HostInterface {
  std::string name;
  Ipv4Address address{};
  bool up = false;
  bool loopback = false;
  bool multicast = false;
  Ipv4Address netmask{};
  // The broadcast address field of the listing (the interface's own
  // address when none is set).
  std::optional<Ipv4Address> broadcast;
};

// The IPv4 addresses of the host's interfaces in the kernel's order, or the
// errno of the listing that failed.
std::expected<std::vector<HostInterface>, int> list_host_interfaces();

// As above; empty when they cannot be listed.
std::vector<HostInterface> host_interfaces();

// The first address of an interface that is up, multicast-capable and not
// loopback: one that peers on another host may reach.
std::optional<Ipv4Address> reachable_interface_address(std::span<const HostInterface> interfaces);

// A socket bound to a concrete address is announced as bound. One bound to
// the wildcard is announced with the address the host would route outgoing
// traffic from (asked of the kernel by connecting a scratch socket to
// 192.0.2.1, which sends nothing), else with interface_addr, else with the
// first reachable address of `interfaces`, else with 127.0.0.1. Hosts without
// a default route (common on robot and plant networks) take the third
// branch. Never fails.
trellic_rtps::wire_types::Locator announce_locator(const trellic_rtps::wire_types::Locator& local,
                                                   Ipv4Address interface_addr,
                                                   std::span<const HostInterface> interfaces);

// As above, with the interfaces the host has now.
trellic_rtps::wire_types::Locator announce_locator(const trellic_rtps::wire_types::Locator& local,
                                                   Ipv4Address interface_addr);

}  // namespace trellic_dcps::runtime
