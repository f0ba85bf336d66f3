/*
 * Finds the largest UDP payload that reaches a set of IPv4 destinations without fragmentation.
 * largest_datagram_to takes the smallest size over the destinations. size_to looks each address up
 * in a process-wide table guarded by a mutex. On a miss it calls ask_system, which reads the
 * route's MTU through a connected throwaway socket and turns it into a payload size with
 * datagram_size_for_mtu. An unknown size is stored as 0.
 */
#include "trellic/transport-udp/route_datagram_size.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "trellic/foundation/unique_fd.hpp"
#include "trellic/transport-udp/transport.hpp"

namespace trellic_transport_udp::route {

namespace {

using trellic_rtps::wire_types::Locator;

// Addresses remembered at most; the table starts afresh when full.
constexpr std::size_t kRememberedRoutes = 256;
constexpr std::int64_t kIpv4AndUdpHeaders = 28;

// The route's mtu as the system reports it for a socket connected to the
// address; 0 when it cannot tell.
std::uint64_t ask_system(const Locator& locator) {
  trellic_foundation::unique_fd::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // Connecting a datagram socket sends nothing; any port finds the route.
  to.sin_port = htons(locator.port > 0 && locator.port <= 65535 ? static_cast<std::uint16_t>(locator.port) : 7400);
  const auto address = locator.ipv4();
  std::memcpy(&to.sin_addr, address.data(), 4);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 0;
  int mtu = 0;
  socklen_t length = sizeof mtu;
  // IP_MTU reports the MTU of the route that the connect above chose. A failure yields 0, which
  // size_to remembers like any other size.
  if (::getsockopt(fd.get(), IPPROTO_IP, IP_MTU, &mtu, &length) != 0) return 0;
  return datagram_size_for_mtu(mtu);
}

struct RouteTable {
  std::mutex mutex;
  std::map<std::uint32_t, std::uint64_t> sizes;
};

RouteTable& route_table() {
  static RouteTable table;
  return table;
}

std::uint64_t size_to(const Locator& locator) {
  const auto address = locator.ipv4();
  std::uint32_t key = 0;
  std::memcpy(&key, address.data(), 4);
  RouteTable& table = route_table();
  {
    std::lock_guard<std::mutex> hold(table.mutex);
    if (auto found = table.sizes.find(key); found != table.sizes.end()) return found->second;
  }
  const std::uint64_t size = ask_system(locator);
  std::lock_guard<std::mutex> hold(table.mutex);
  if (table.sizes.size() >= kRememberedRoutes) table.sizes.clear();
  table.sizes[key] = size;
  return size;
}

}  // namespace

std::uint64_t datagram_size_for_mtu(std::int64_t mtu) {
  // For example 1500 gives 1472, and 65536 gives 65508, which is capped at kMaxDatagramSize. An
  // MTU of 28 or less, negatives included, gives 0.
  if (mtu <= kIpv4AndUdpHeaders) return 0;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(mtu - kIpv4AndUdpHeaders),
                                 trellic_transport::kMaxDatagramSize);
}

std::uint64_t largest_datagram_to(std::span<const Locator> locators) {
  std::uint64_t smallest = 0;
  bool any = false;
  for (const auto& locator : locators) {
    if (locator.kind != trellic_rtps::wire_types::kLocatorKindUdpV4) continue;
    const std::uint64_t size = size_to(locator);
    // One unknown route makes the whole answer 0. Routes of 1472 and 65507 give 1472, and a list
    // without UDPv4 locators gives 0.
    if (size == 0) return 0;
    smallest = any ? std::min(smallest, size) : size;
    any = true;
  }
  return smallest;
}

}  // namespace trellic_transport_udp::route
