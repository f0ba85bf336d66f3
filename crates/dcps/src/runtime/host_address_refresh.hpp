#pragma once

// Keeps the engine's list of this host's addresses and subnet broadcast
// addresses (trellic/rtps/address_rule/host_addresses.hpp) up to date. The
// runtime lists the interfaces at start, and again only when the kernel
// tells of an address or link change (or, where it cannot be told, now and
// then). A listing that fails keeps the list it had: same-host peers go on
// being judged by it.

#include <cstdio>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/announce_locator.hpp"

namespace trellic_dcps::runtime {

// The broadcast addresses of the subnets of the interfaces: the one set on
// each interface and the highest of its subnet, which the kernel treats as
// a broadcast one whenever the subnet has more than two addresses.
std::vector<Ipv4Address> subnet_broadcasts(std::span<const HostInterface> interfaces);

// Gives the address rule the addresses of the interfaces of the listing
// that are up and their subnet broadcasts. A failed listing (its errno)
// keeps the lists as they are and writes one warning to `warnings`,
// beginning with "trlc[" + short_name + "]: ", for a run of failures:
// the next one after a listing that succeeded warns again. Returns whether
// the listing succeeded.
bool refresh_host_addresses(std::string_view short_name, const std::expected<std::vector<HostInterface>, int>& listing,
                            std::FILE* warnings = stderr);
// As above, with the interfaces the host has now.
bool refresh_host_addresses(std::string_view short_name);

// The kernel's notices of address and link changes, read without waiting.
class HostAddressChanges {
 public:
  HostAddressChanges();
  ~HostAddressChanges();
  HostAddressChanges(const HostAddressChanges&) = delete;
  HostAddressChanges& operator=(const HostAddressChanges&) = delete;

  // False when the kernel cannot tell us (no netlink socket): the caller
  // lists now and then instead.
  bool watching() const { return fd_ >= 0; }
  // Whether a change was noticed since the last call (or notices were lost);
  // reads every notice waiting.
  bool changed();

 private:
  int fd_ = -1;
};

}  // namespace trellic_dcps::runtime
