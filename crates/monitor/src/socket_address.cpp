/*
 * Parses "host:port" text into a socket address kept in one storage buffer, builds IPv4 addresses
 * from numbers, and reads the family, port, native size and text form back out of that buffer. The
 * port is split off at the last colon and checked first. The host is then read either as a
 * bracketed IPv6 literal or as a dotted IPv4 address, and every failure maps to the single
 * InvalidSyntax error. The family field written into the storage decides how each reader
 * reinterprets the buffer.
 */
#include "trellic/monitor/socket_address.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace trellic_monitor::socket_address {

namespace {

// One to five decimal digits up to 65535; no sign.
std::expected<std::uint16_t, AddressParseError> parse_port(std::string_view text) {
  // Text of six or more characters is refused before the loop, so at most five digits reach the
  // sum, and their largest value, 99999, fits in 32 bits. "65536" passes the length check and is
  // caught after the loop.
  if (text.empty() || text.size() > 5) return std::unexpected(AddressParseError::InvalidSyntax);
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::unexpected(AddressParseError::InvalidSyntax);
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::unexpected(AddressParseError::InvalidSyntax);
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string_view to_string(AddressParseError error) {
  switch (error) {
    case AddressParseError::InvalidSyntax:
      break;
  }
  return "invalid socket address syntax";
}

std::expected<SocketAddress, AddressParseError> SocketAddress::parse(std::string_view text) {
  // Splitting at the last colon lets IPv6 hosts keep their own colons. "::1:80" splits into host
  // "::1" and port 80, and that unbracketed host then fails as IPv4.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(AddressParseError::InvalidSyntax);
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::unexpected(port.error());
  std::string_view host = text.substr(0, colon);

  SocketAddress address;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const std::string inner(host.substr(1, host.size() - 2));
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage_);
    // Host text containing a zone marker '%' is refused before inet_pton sees it.
    if (inner.find('%') != std::string::npos || inet_pton(AF_INET6, inner.c_str(), &v6->sin6_addr) != 1) {
      return std::unexpected(AddressParseError::InvalidSyntax);
    }
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(*port);
    return address;
  }
  // inet_pton takes exactly four dotted decimal parts without leading zeros.
  const std::string host_text(host);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage_);
  if (inet_pton(AF_INET, host_text.c_str(), &v4->sin_addr) != 1) {
    return std::unexpected(AddressParseError::InvalidSyntax);
  }
  v4->sin_family = AF_INET;
  v4->sin_port = htons(*port);
  return address;
}

SocketAddress SocketAddress::ipv4(std::uint32_t host_order_address, std::uint16_t port) {
  SocketAddress address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage_);
  v4->sin_family = AF_INET;
  v4->sin_addr.s_addr = htonl(host_order_address);
  v4->sin_port = htons(port);
  return address;
}

socklen_t SocketAddress::native_size() const {
  // Any family other than AF_INET6 is sized as a sockaddr_in.
  return family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

std::uint16_t SocketAddress::port() const {
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
}

std::string SocketAddress::to_string() const {
  // The buffer is sized for the longest IPv6 text, which also covers any IPv4 text.
  char text[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, text, sizeof text);
    // IPv6 is bracketed so the text parses back through parse. "[0:0::1]:80" comes out as
    // "[::1]:80" because inet_ntop writes the compressed form.
    return "[" + std::string(text) + "]:" + std::to_string(port());
  }
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(port());
}

}  // namespace trellic_monitor::socket_address
