#pragma once

// One UDP/IPv4 socket and the locator it is bound to: the runtime's only
// transport. A transport is shared by several threads and used without a lock.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "crates/rtps/src/wire_types.hpp"
#include "crates/transport-udp/src/io_error.hpp"
#include "crates/transport-udp/src/transport.hpp"
#include "crates/transport-udp/src/unique_fd.hpp"

namespace trellic_transport_udp::udp_transport {

using io_error::IoError;
using trellic_rtps::wire_types::Locator;
using trellic_transport::ReceivedDatagram;
using trellic_transport::RecvError;
using trellic_transport::SendError;

using Ipv4Address = std::array<std::uint8_t, 4>;

class UdpTransport final : public trellic_transport::Transport {
 public:
  // A socket bound to address:port (0 for an ephemeral port), without address
  // or port reuse.
  static std::expected<UdpTransport, IoError> bind_v4(Ipv4Address address, std::uint16_t port);

  // A socket bound to 0.0.0.0:port with address and port reuse, so several
  // participants of one host share the port, and joined to group on the
  // interface with address interface_addr. A port or address that is briefly
  // taken (in use, not available) is tried four times over about 1.1 s.
  static std::expected<UdpTransport, IoError> bind_multicast_v4(Ipv4Address group, std::uint16_t port,
                                                                Ipv4Address interface_addr);

  // Sets the receive time-out; absent means receives block. A zero or
  // negative duration is refused. The transport is consumed: on failure its
  // socket is closed.
  static std::expected<UdpTransport, IoError> with_timeout(UdpTransport transport,
                                                           std::optional<std::chrono::nanoseconds> timeout);

  UdpTransport(UdpTransport&&) = default;
  UdpTransport& operator=(UdpTransport&&) = default;

  // Sends one datagram without raising SIGPIPE. Locators that are not UDPv4
  // and datagrams above 65507 bytes are refused before the system call.
  std::expected<void, SendError> send(const Locator& destination,
                                      std::span<const std::uint8_t> bytes) const override;
  std::expected<ReceivedDatagram, RecvError> recv() const override;

  // UDPv4, the bound port, and the bound address (the group for a multicast
  // receiver; 0.0.0.0 for the wildcard).
  const Locator& local() const { return local_; }
  int native_handle() const { return socket_.get(); }

 private:
  UdpTransport(Locator local, unique_fd::UniqueFd socket) : local_(local), socket_(std::move(socket)) {}

  Locator local_;
  unique_fd::UniqueFd socket_;
};

}  // namespace trellic_transport_udp::udp_transport
