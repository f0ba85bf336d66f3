#pragma once

// Tests that change links or firewall rules run only where the network
// namespace holds nothing but loopback: one made for the test.

#include <string>

#include <net/if.h>

namespace trellic_chaos_test {

inline bool in_own_network_namespace() {
  struct if_nameindex* interfaces = ::if_nameindex();
  bool only_loopback = interfaces != nullptr;
  for (struct if_nameindex* i = interfaces; i != nullptr && i->if_index != 0; ++i) {
    only_loopback = only_loopback && std::string(i->if_name) == "lo";
  }
  if (interfaces != nullptr) ::if_freenameindex(interfaces);
  return only_loopback;
}

}  // namespace trellic_chaos_test
