#pragma once

// IPv4 and IPv6 socket addresses in the numeric forms "0.0.0.0:7400" and
// "[::1]:7400" (a numeric scope id after "%" allowed); names are not resolved.

#include <optional>
#include <string>
#include <string_view>

#include <netinet/in.h>
#include <sys/socket.h>

namespace trellic_chaos {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;  // 16 for IPv4, 28 for IPv6

  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }

  // Same family, address and port; for IPv6 also flow information and scope.
  friend bool operator==(const SocketAddress& a, const SocketAddress& b);
};

std::optional<SocketAddress> parse_socket_address(std::string_view text);
// "1.2.3.4:5", "[::1]:5", "[fe80::1%2]:5".
std::string to_string(const SocketAddress& address);

}  // namespace trellic_chaos
