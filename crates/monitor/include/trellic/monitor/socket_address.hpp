#pragma once

// An IPv4 or IPv6 address with a port, as the HTTP endpoints bind it.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace trellic_monitor::socket_address {

enum class AddressParseError {
  InvalidSyntax,
};

// "invalid socket address syntax".
std::string_view to_string(AddressParseError error);

class SocketAddress {
 public:
  // "a.b.c.d:port" or "[ipv6]:port"; host names are refused.
  static std::expected<SocketAddress, AddressParseError> parse(std::string_view text);

  static SocketAddress ipv4(std::uint32_t host_order_address, std::uint16_t port);

  const sockaddr* native() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t native_size() const;
  int family() const { return storage_.ss_family; }
  std::uint16_t port() const;

  // The usual text form: "127.0.0.1:8089", "[::1]:8089".
  std::string to_string() const;

 private:
  sockaddr_storage storage_{};
};

}  // namespace trellic_monitor::socket_address
