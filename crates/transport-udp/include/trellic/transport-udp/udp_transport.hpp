#pragma once

// One UDP/IPv4 socket and the locator it is bound to: the runtime's only
// transport. A transport is shared by several threads and used without a lock.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include <netinet/in.h>

#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/foundation/unique_fd.hpp"
#include "trellic/transport-udp/io_error.hpp"
#include "trellic/transport-udp/transport.hpp"

namespace trellic_transport_udp::udp_transport {

using io_error::IoError;
using trellic_foundation::unique_fd::UniqueFd;
using trellic_rtps::wire_types::Locator;
using trellic_transport::ReceivedDatagram;
using trellic_transport::RecvError;
using trellic_transport::SendError;

using Ipv4Address = std::array<std::uint8_t, 4>;

// What one coalescing receive put into the caller's buffer: datagrams of one
// sender that arrived back to back, each segment_size octets long except the
// last, which may be shorter. One datagram when nothing was coalesced.
struct ReceivedSegments {
  std::size_t length = 0;        // octets written into the buffer
  std::size_t segment_size = 0;  // at least 1
  Locator source;

  // Calls visit(datagram) for each datagram, in arrival order.
  template <typename Visit>
  void for_each(std::span<const std::uint8_t> buffer, Visit&& visit) const {
    for (std::size_t offset = 0; offset < length; offset += segment_size) {
      visit(buffer.subspan(offset, std::min(segment_size, length - offset)));
    }
    if (length == 0) visit(buffer.first(0));
  }
};

// A coalescing receive needs room for the largest coalesced buffer the system
// hands over (64 KiB).
inline constexpr std::size_t kCoalescedReceiveSize = 65536;

class UdpTransport final : public trellic_transport::Transport {
 public:
  // A socket bound to address:port (0 for an ephemeral port), without address
  // or port reuse.
  static std::expected<UdpTransport, IoError> bind_v4(Ipv4Address address, std::uint16_t port);

  // A socket bound to 0.0.0.0:port with address and port reuse, so several
  // participants of one host share the port, and joined to group on the
  // interface with address interface_addr. A port or address that is briefly
  // taken (in use, not available) is tried four times over about 1.1 s.
  // With group_only it is bound to the group's address, so that datagrams
  // sent to the port by unicast do not reach it.
  static std::expected<UdpTransport, IoError> bind_multicast_v4(Ipv4Address group, std::uint16_t port,
                                                                Ipv4Address interface_addr, bool group_only = false);

  // Multicast this socket sends from now on leaves by the interface with
  // address interface_addr, from that address (a socket bound to the
  // wildcard on a host whose only interface is loopback would otherwise send
  // it from 0.0.0.0).
  std::expected<void, IoError> send_multicast_from(Ipv4Address interface_addr) const;
  // Joins group on the interface with address interface_addr (0.0.0.0: the
  // one the route to the group picks) as well; one it is a member on already
  // is no error.
  std::expected<void, IoError> join_also(Ipv4Address group, Ipv4Address interface_addr) const;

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
  // Like recv_segments, returns an Io error at once and counts nothing once
  // the socket is shut for receiving.
  std::expected<ReceivedDatagram, RecvError> recv() const override;

  // Asks the system to hand over back-to-back datagrams of one sender at
  // once (UDP receive offload). From then on the socket must be read with
  // recv_segments only; false (and nothing changed) where the system has no
  // such option.
  bool coalesce_receives() const;

  // Receives what the system hands over at once into buffer, which must hold
  // kCoalescedReceiveSize octets: one datagram, or several coalesced ones.
  // With wait false, returns a Timeout error at once when nothing is queued.
  // A shut for receiving (shutdown SHUT_RD) wakes a waiting receive; it and
  // every later one return an Io error and count no datagram.
  std::expected<ReceivedSegments, RecvError> recv_segments(std::span<std::uint8_t> buffer, bool wait = true) const;

  // Sends datagrams in order to one destination, as send does one by one;
  // runs of equal-sized datagrams (segment_runs) go to the system in one
  // segmented send where the route supports it, else one by one. Every
  // datagram is tried; the first error is returned.
  std::expected<void, SendError> send_many(const Locator& destination,
                                           std::span<const std::span<const std::uint8_t>> datagrams) const;

  // UDPv4, the bound port, and the bound address (the group for a multicast
  // receiver; 0.0.0.0 for the wildcard).
  const Locator& local() const { return local_; }
  int native_handle() const { return socket_.get(); }

 private:
  UdpTransport(Locator local, UniqueFd socket) : local_(local), socket_(std::move(socket)) {}

  // Cleared for good once the system refuses segmentation on this socket
  // (no such option, or a device without checksum offload).
  class SegmentationSwitch {
   public:
    SegmentationSwitch() = default;
    SegmentationSwitch(SegmentationSwitch&& other) noexcept : on_(other.on()) {}
    SegmentationSwitch& operator=(SegmentationSwitch&& other) noexcept {
      on_.store(other.on(), std::memory_order_relaxed);
      return *this;
    }
    bool on() const { return on_.load(std::memory_order_relaxed); }
    void turn_off() { on_.store(false, std::memory_order_relaxed); }

   private:
    std::atomic<bool> on_{true};
  };

  // One datagram to an address already checked, counted like send.
  std::expected<void, SendError> send_to(const sockaddr_in& to, std::span<const std::uint8_t> bytes) const;
  // One segmented send of datagrams (a run from segment_runs); false when the
  // system refused it and nothing was sent.
  bool send_segmented(const sockaddr_in& to, std::span<const std::span<const std::uint8_t>> datagrams) const;

  Locator local_;
  UniqueFd socket_;
  mutable SegmentationSwitch segmentation_;
};

}  // namespace trellic_transport_udp::udp_transport
