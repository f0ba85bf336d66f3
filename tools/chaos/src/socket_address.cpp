/*
 * Turns numeric address text into a SocketAddress, prints one back in the same form, and compares
 * two. Parsing writes a sockaddr_in or sockaddr_in6 directly into the zeroed sockaddr_storage,
 * stores the port with htons and records the structure's size in length. to_string reads those
 * same fields back with ntohs. operator== compares only the family and the per-family fields,
 * never the raw storage bytes.
 */
#include "socket_address.hpp"

#include <cstring>

#include <arpa/inet.h>

#include "trellic/cli-args/decimal.hpp"

namespace trellic_chaos {

namespace {

// Digits only, no sign: what a port or a scope id may look like.
template <typename T>
std::optional<T> parse_plain_number(std::string_view text, T max) {
  // Empty text and a leading '+' are refused here, whatever parse_u64 would make of them, so "80"
  // is accepted and "+80" is not.
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto value = trellic_cli_args::parse_u64(text);
  // The bound check comes before the narrowing cast. A port of 70000 against max 0xFFFF is
  // therefore refused instead of wrapping to 4464.
  if (!value || *value > max) return std::nullopt;
  return static_cast<T>(*value);
}

}  // namespace

bool operator==(const SocketAddress& a, const SocketAddress& b) {
  if (a.family() != b.family()) return false;
  if (a.family() == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a.storage);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b.storage);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.family() == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a.storage);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b.storage);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 &&
           x.sin6_flowinfo == y.sin6_flowinfo && x.sin6_scope_id == y.sin6_scope_id;
  }
  // Any other family, including the 0 of a default-constructed address, compares unequal, even to
  // itself.
  return false;
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress address;
  if (text.starts_with('[')) {
    // The first "]:" ends the host, so "[::1]" without a port and "[::1]5" are both refused.
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(1, close - 1);
    const auto port = parse_plain_number<std::uint16_t>(text.substr(close + 2), 0xFFFF);
    if (!port) return std::nullopt;
    std::uint32_t scope = 0;
    // For "[fe80::1%2]:5" this gives scope 2 and host "fe80::1". Text after '%' that is not plain
    // digits refuses the whole address.
    if (const auto percent = host.find('%'); percent != std::string_view::npos) {
      const auto parsed = parse_plain_number<std::uint32_t>(host.substr(percent + 1), 0xFFFFFFFF);
      if (!parsed) return std::nullopt;
      scope = *parsed;
      host = host.substr(0, percent);
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address.storage);
    // The std::string copy gives inet_pton a terminated string, and only a return of 1 means the
    // text was a valid IPv6 address.
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &v6.sin6_addr) != 1) return std::nullopt;
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(*port);
    v6.sin6_scope_id = scope;
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  // The last colon splits off the port. An unbracketed IPv6 text such as "::1:5" splits into "::1"
  // and "5" and is then refused by inet_pton for AF_INET.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_plain_number<std::uint16_t>(text.substr(colon + 1), 0xFFFF);
  if (!port) return std::nullopt;
  auto& v4 = reinterpret_cast<sockaddr_in&>(address.storage);
  // inet_pton takes exactly four decimal parts without leading zeros.
  if (::inet_pton(AF_INET, std::string(text.substr(0, colon)).c_str(), &v4.sin_addr) != 1) return std::nullopt;
  v4.sin_family = AF_INET;
  v4.sin_port = htons(*port);
  address.length = sizeof(sockaddr_in);
  return address;
}

std::string to_string(const SocketAddress& address) {
  // The buffer is zeroed and sized for the longest IPv6 text, so it is also large enough for IPv4.
  char host[INET6_ADDRSTRLEN] = {};
  if (address.family() == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.storage);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.storage);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
  std::string out = "[" + std::string(host);
  // A zero scope is not printed, so "[fe80::1%0]:5" comes back as "[fe80::1]:5".
  if (v6.sin6_scope_id != 0) out += "%" + std::to_string(v6.sin6_scope_id);
  return out + "]:" + std::to_string(ntohs(v6.sin6_port));
}

}  // namespace trellic_chaos
