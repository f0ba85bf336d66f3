#include "crates/dcps/src/runtime/announce_locator.hpp"

#include <arpa/inet.h>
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
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<Ipv4Address> result;
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(7);
  probe.sin_addr.s_addr = htonl(0xC0000201);  // 192.0.2.1
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET) {
      Ipv4Address address;
      std::memcpy(address.data(), &local.sin_addr.s_addr, 4);
      if (address != kAnyAddress) result = address;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

Locator announce_locator(const Locator& local, Ipv4Address interface_addr) {
  if (local.ipv4() != kAnyAddress) return local;
  if (auto routed = routed_source_address()) return Locator::udp_v4(*routed, local.port);
  const Ipv4Address fallback = interface_addr == kAnyAddress ? Ipv4Address{127, 0, 0, 1} : interface_addr;
  return Locator::udp_v4(fallback, local.port);
}

}  // namespace trellic_dcps::runtime
