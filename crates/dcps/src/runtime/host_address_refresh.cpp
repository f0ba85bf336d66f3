#include "runtime/host_address_refresh.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "trellic/rtps/address_rule/host_addresses.hpp"

namespace trellic_dcps::runtime {

namespace {

std::uint32_t host_order(const Ipv4Address& address) {
  return static_cast<std::uint32_t>(address[0]) << 24 | static_cast<std::uint32_t>(address[1]) << 16 |
         static_cast<std::uint32_t>(address[2]) << 8 | address[3];
}

Ipv4Address octets_of(std::uint32_t host_order_word) {
  return {static_cast<std::uint8_t>(host_order_word >> 24), static_cast<std::uint8_t>(host_order_word >> 16),
          static_cast<std::uint8_t>(host_order_word >> 8), static_cast<std::uint8_t>(host_order_word)};
}

// Set while listings fail, from the first failure (which warns) to the next
// listing that succeeds. Shared by the runtimes of the process, as the lists
// are.
std::atomic<bool> listing_failed{false};

}  // namespace

std::vector<Ipv4Address> subnet_broadcasts(std::span<const HostInterface> interfaces) {
  std::vector<Ipv4Address> broadcasts;
  // An address of an interface is never a broadcast one: getifaddrs gives
  // an interface without a broadcast set its own address in that field.
  const auto add = [&](const Ipv4Address& address) {
    const bool own = std::any_of(interfaces.begin(), interfaces.end(),
                                 [&](const HostInterface& interface) { return interface.address == address; });
    if (address != Ipv4Address{} && !own &&
        std::find(broadcasts.begin(), broadcasts.end(), address) == broadcasts.end()) {
      broadcasts.push_back(address);
    }
  };
  for (const HostInterface& interface : interfaces) {
    if (!interface.up) continue;
    if (interface.broadcast) add(*interface.broadcast);
    const std::uint32_t mask = host_order(interface.netmask);
    // A /31 or /32 has no broadcast address; a mask that is missing or no
    // prefix is not one the kernel would take.
    const int prefix = std::countl_one(mask);
    if (prefix == 0 || prefix >= 31 || prefix + std::countr_zero(mask) != 32) continue;
    add(octets_of(host_order(interface.address) | ~mask));
  }
  return broadcasts;
}

bool refresh_host_addresses(std::string_view short_name, const std::expected<std::vector<HostInterface>, int>& listing,
                            std::FILE* warnings) {
  if (!listing) {
    if (!listing_failed.exchange(true) && warnings != nullptr) {
      const std::string text = "trlc[" + std::string(short_name) + "]: listing this host's addresses failed (getifaddrs: " +
                               std::strerror(listing.error()) +
                               "); the address rule keeps the addresses it listed before\n";
      std::fputs(text.c_str(), warnings);
      std::fflush(warnings);
    }
    return false;
  }
  std::vector<Ipv4Address> addresses;
  for (const HostInterface& interface : *listing) {
    if (interface.up) addresses.push_back(interface.address);
  }
  trellic_rtps::host_addresses::set_host_addresses(addresses, subnet_broadcasts(*listing));
  listing_failed.store(false);
  return true;
}

bool refresh_host_addresses(std::string_view short_name) {
  return refresh_host_addresses(short_name, list_host_interfaces());
}

HostAddressChanges::HostAddressChanges() {
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd_ < 0) return;
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

HostAddressChanges::~HostAddressChanges() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostAddressChanges::changed() {
  if (fd_ < 0) return true;
  bool noticed = false;
  std::array<std::uint8_t, 8192> notice;
  for (;;) {
    const ssize_t got = ::recv(fd_, notice.data(), notice.size(), MSG_DONTWAIT);
    if (got > 0) {
      noticed = true;
      continue;
    }
    // Notices the socket had no room for are lost: something changed.
    if (got < 0 && errno == ENOBUFS) {
      noticed = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return noticed;
  }
}

}  // namespace trellic_dcps::runtime
