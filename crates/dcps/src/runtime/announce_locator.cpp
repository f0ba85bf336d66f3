/*
 * Chooses the IPv4 locator a participant announces for a socket. A concrete bound address is kept.
 * A wildcard one tries, in order, the kernel's routed source address, the configured interface
 * address, the first reachable listed interface, then loopback. The routed probe only connects a
 * UDP socket and never sends, so no peer needs to answer.
 */
#include "runtime/announce_locator.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>


namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::wire_types::Locator;

constexpr Ipv4Address kAnyAddress{0, 0, 0, 0};

// The local address of the route towards a documentation-only address.
std::optional<Ipv4Address> routed_source_address() {
  // SOCK_CLOEXEC keeps the scratch descriptor out of exec'd children; if the socket cannot be
  // made, there is no routed address.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<Ipv4Address> result;
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(7);
  probe.sin_addr.s_addr = htonl(0xC0000201);  // 192.0.2.1
  int rc;
  do {
    // Connecting a datagram socket only fixes its route and local address; the loop retries when a
    // signal interrupts the call.
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET) {
      Ipv4Address address;
      std::memcpy(address.data(), &local.sin_addr.s_addr, 4);
      // An all-zero local address means the kernel picked no source, so it is not returned.
      if (address != kAnyAddress) result = address;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

std::expected<std::vector<HostInterface>, int> list_host_interfaces() {
  std::vector<HostInterface> interfaces;
  ifaddrs* list = nullptr;
  // On failure the errno is returned and there is no list to free.
  if (::getifaddrs(&list) != 0) return std::unexpected(errno);
  const auto ipv4_of = [](const sockaddr* address) {
    Ipv4Address octets{};
    std::memcpy(octets.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr, 4);
    return octets;
  };
  const auto is_ipv4 = [](const sockaddr* address) { return address != nullptr && address->sa_family == AF_INET; };
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Entries with no address or another family, such as IPv6 ones, are skipped; one interface can
    // yield several records.
    if (!is_ipv4(entry->ifa_addr)) continue;
    HostInterface interface{
        .name = entry->ifa_name == nullptr ? "" : entry->ifa_name,
        .address = ipv4_of(entry->ifa_addr),
        .up = (entry->ifa_flags & IFF_UP) != 0,
        .loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0,
        .multicast = (entry->ifa_flags & IFF_MULTICAST) != 0,
    };
    if (is_ipv4(entry->ifa_netmask)) interface.netmask = ipv4_of(entry->ifa_netmask);
    // On a point-to-point link the same field holds the other end instead.
    if ((entry->ifa_flags & IFF_BROADCAST) != 0 && is_ipv4(entry->ifa_broadaddr)) {
      interface.broadcast = ipv4_of(entry->ifa_broadaddr);
    }
    interfaces.push_back(std::move(interface));
  }
  ::freeifaddrs(list);
  return interfaces;
}

// A failed listing looks the same as a host with no interfaces.
std::vector<HostInterface> host_interfaces() { return list_host_interfaces().value_or(std::vector<HostInterface>{}); }

std::optional<Ipv4Address> reachable_interface_address(std::span<const HostInterface> interfaces) {
  for (const HostInterface& interface : interfaces) {
    if (interface.up && interface.multicast && !interface.loopback) return interface.address;
  }
  return std::nullopt;
}

Locator announce_locator(const Locator& local, Ipv4Address interface_addr, std::span<const HostInterface> interfaces) {
  // A concrete bound address is announced unchanged, port included.
  if (local.ipv4() != kAnyAddress) return local;
  if (auto routed = routed_source_address()) return Locator::udp_v4(*routed, local.port);
  if (interface_addr != kAnyAddress) return Locator::udp_v4(interface_addr, local.port);
  if (auto reachable = reachable_interface_address(interfaces)) return Locator::udp_v4(*reachable, local.port);
  // Loopback is the last resort, reachable only by peers on this host.
  return Locator::udp_v4({127, 0, 0, 1}, local.port);
}

// Checks the bound address first, so the interfaces are listed only when the wildcard needs them.
Locator announce_locator(const Locator& local, Ipv4Address interface_addr) {
  if (local.ipv4() != kAnyAddress) return local;
  return announce_locator(local, interface_addr, host_interfaces());
}

}  // namespace trellic_dcps::runtime
