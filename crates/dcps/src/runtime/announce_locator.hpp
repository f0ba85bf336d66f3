#pragma once

// The address a participant announces for one of its sockets.

#include "crates/dcps/src/runtime/runtime_config.hpp"
#include "crates/rtps/src/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// A socket bound to a concrete address is announced as bound. One bound to
// the wildcard is announced with the address the host would route outgoing
// traffic from (asked of the kernel by connecting a scratch socket to
// 192.0.2.1, which sends nothing), else with interface_addr, else with
// 127.0.0.1. Never fails.
trellic_rtps::wire_types::Locator announce_locator(const trellic_rtps::wire_types::Locator& local,
                                                   Ipv4Address interface_addr);

}  // namespace trellic_dcps::runtime
