/*
 * Wraps one UDP/IPv4 socket as the runtime's transport. Factory functions open and bind it, either
 * plain unicast or multicast with port reuse, retries and a group join. Send and receive calls
 * then move datagrams through it and update the shared traffic counters. Sends check the locator
 * and size before any system call. send_many groups datagrams into segmented sends when
 * segmentation is on, and falls back to one call per datagram when a run is too short or the
 * segmented send fails. Receives sort failures into time-out or I/O, detect a shut socket by an
 * empty sender address, and turn the sender into a UDPv4 locator.
 */
#include "trellic/transport-udp/udp_transport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "segment_runs.hpp"
#include "transport_metrics.hpp"

namespace trellic_transport_udp::udp_transport {

namespace {

using io_error::IoErrorKind;
using trellic_transport::kMaxDatagramSize;
using trellic_transport::RecvErrorKind;

sockaddr_in to_sockaddr(Ipv4Address address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr, address.data(), 4);
  return sa;
}

Ipv4Address address_of(const sockaddr_in& sa) {
  Ipv4Address address;
  std::memcpy(address.data(), &sa.sin_addr, 4);
  return address;
}

// Reads errno, so it must be called straight after the failing call, before anything else can
// overwrite it.
IoError last_error() { return IoError::from_errno(errno); }

// The address of a UDPv4 locator; other kinds and ports above 65535 are refused.
std::expected<sockaddr_in, SendError> udp_v4_address(const Locator& locator) {
  if (locator.kind != trellic_rtps::wire_types::kLocatorKindUdpV4 || locator.port > 65535) {
    return std::unexpected(SendError::unsupported_locator());
  }
  return to_sockaddr(locator.ipv4(), static_cast<std::uint16_t>(locator.port));
}

// A failed receive call: the time-out, or another error.
RecvError receive_failure() {
  // errno is saved at once. EAGAIN and EWOULDBLOCK come both from a time-out set by with_timeout
  // and from a non-waiting receive that found nothing.
  const int code = errno;
  const auto kind =
      (code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT) ? RecvErrorKind::Timeout : RecvErrorKind::Io;
  return RecvError{kind, "udp recv_from failed"};
}

// A receive that a shut for receiving ended (the runtime's release wakes its
// receive threads so): it returns no octet and, unlike an empty datagram, no
// sender. It is no datagram and counts as none.
RecvError shut_for_receiving() { return RecvError{RecvErrorKind::Io, "udp socket shut for receiving"}; }

// The UDPv4 locator of a received datagram's sender.
std::expected<Locator, RecvError> sender_of(const sockaddr_storage& from) {
  if (from.ss_family != AF_INET) return std::unexpected(RecvError{RecvErrorKind::Io, "received V6 datagram on V4 socket"});
  sockaddr_in source;
  std::memcpy(&source, &from, sizeof source);
  return Locator::udp_v4(address_of(source), ntohs(source.sin_port));
}

// The system's default receive buffer (about 200 KiB) holds about a
// millisecond of a fast writer's traffic: a receive thread that stalls longer
// loses datagrams that the writer may no longer hold for repair. The system
// caps the request at its own limit; a refusal leaves the default.
constexpr int kReceiveBufferRequest = 4 * 1024 * 1024;

std::expected<UniqueFd, IoError> open_udp_socket() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(last_error());
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferRequest, sizeof kReceiveBufferRequest);
  return fd;
}

std::expected<void, IoError> bind_to(const UniqueFd& fd, Ipv4Address address, std::uint16_t port) {
  const sockaddr_in sa = to_sockaddr(address, port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, IoError> set_flag(const UniqueFd& fd, int option) {
  const int one = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, option, &one, sizeof one) != 0) return std::unexpected(last_error());
  return {};
}

// The bound address and port; v6_text names the operation when the system
// reports an address that is not IPv4.
std::expected<sockaddr_in, IoError> local_address(const UniqueFd& fd, const char* v6_text) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return std::unexpected(last_error());
  }
  if (storage.ss_family != AF_INET) return std::unexpected(IoError::own(IoErrorKind::Other, v6_text));
  sockaddr_in sa;
  std::memcpy(&sa, &storage, sizeof sa);
  return sa;
}

std::expected<void, IoError> join(const UniqueFd& fd, Ipv4Address group, Ipv4Address interface_addr) {
  ip_mreq membership{};
  std::memcpy(&membership.imr_multiaddr, group.data(), 4);
  std::memcpy(&membership.imr_interface, interface_addr.data(), 4);
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<std::pair<UniqueFd, std::uint16_t>, IoError> multicast_attempt(Ipv4Address group,
                                                                             std::uint16_t port,
                                                                             Ipv4Address interface_addr,
                                                                             bool group_only) {
  auto fd = open_udp_socket();
  if (!fd) return std::unexpected(fd.error());
  // Both reuse flags are set before the bind, because they decide whether the bind may share a
  // port with other reusing sockets. A socket that holds the port without reuse still makes the
  // bind fail with AddrInUse.
  if (auto r = set_flag(*fd, SO_REUSEADDR); !r) return std::unexpected(r.error());
  if (auto r = set_flag(*fd, SO_REUSEPORT); !r) return std::unexpected(r.error());
  // Bound to the group itself, the socket takes only datagrams sent to the group. Bound to the
  // wildcard, it also takes unicast datagrams to the port.
  if (auto r = bind_to(*fd, group_only ? group : Ipv4Address{0, 0, 0, 0}, port); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = join(*fd, group, interface_addr); !r) return std::unexpected(r.error());
  auto bound = local_address(*fd, "got V6 address on V4 multicast bind");
  if (!bound) return std::unexpected(bound.error());
  // The port is read back from the system, so a requested port of 0 yields the one actually
  // chosen.
  return std::pair{std::move(*fd), ntohs(bound->sin_port)};
}

bool worth_retrying(const IoError& error) {
  // Only these two kinds may clear up once another socket releases the port. Any other error ends
  // bind_multicast_v4 at once.
  return error.kind == IoErrorKind::AddrInUse || error.kind == IoErrorKind::AddrNotAvailable;
}

}  // namespace

std::expected<UdpTransport, IoError> UdpTransport::bind_v4(Ipv4Address address, std::uint16_t port) {
  auto fd = open_udp_socket();
  if (!fd) return std::unexpected(fd.error());
  if (auto r = bind_to(*fd, address, port); !r) return std::unexpected(r.error());
  auto bound = local_address(*fd, "got V6 address on V4 bind");
  if (!bound) return std::unexpected(bound.error());
  return UdpTransport(Locator::udp_v4(address_of(*bound), ntohs(bound->sin_port)), std::move(*fd));
}

std::expected<UdpTransport, IoError> UdpTransport::bind_multicast_v4(Ipv4Address group, std::uint16_t port,
                                                                     Ipv4Address interface_addr, bool group_only) {
  // Another participant that is closing may still hold the port for a moment.
  constexpr std::array<std::chrono::milliseconds, 3> kRetryDelays{std::chrono::milliseconds(100),
                                                                  std::chrono::milliseconds(300),
                                                                  std::chrono::milliseconds(700)};
  auto attempt = multicast_attempt(group, port, interface_addr, group_only);
  // At most four attempts are made: the first, then one after each delay, with 100 + 300 + 700 =
  // 1100 ms of pauses in all. The loop stops early on success or on an error not worth retrying,
  // and the last result is returned either way.
  for (const auto delay : kRetryDelays) {
    if (attempt || !worth_retrying(attempt.error())) break;
    std::this_thread::sleep_for(delay);
    attempt = multicast_attempt(group, port, interface_addr, group_only);
  }
  if (!attempt) return std::unexpected(attempt.error());
  // The locator names the group rather than the bound wildcard address, together with the port the
  // system reports.
  return UdpTransport(Locator::udp_v4(group, attempt->second), std::move(attempt->first));
}

std::expected<void, IoError> UdpTransport::send_multicast_from(Ipv4Address interface_addr) const {
  in_addr address{};
  std::memcpy(&address, interface_addr.data(), 4);
  // IP_MULTICAST_IF picks the interface that outgoing group datagrams leave by, and with it the
  // source address receivers see.
  if (::setsockopt(socket_.get(), IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, IoError> UdpTransport::join_also(Ipv4Address group, Ipv4Address interface_addr) const {
  auto joined = join(socket_, group, interface_addr);
  // Joining a group the socket already belongs to on that interface reports AddrInUse. That case
  // counts as done, so repeating a join is harmless.
  if (!joined && joined.error().kind == IoErrorKind::AddrInUse) return {};
  return joined;
}

std::expected<UdpTransport, IoError> UdpTransport::with_timeout(UdpTransport transport,
                                                                std::optional<std::chrono::nanoseconds> timeout) {
  timeval tv{};  // all zero: receives block
  if (timeout) {
    if (*timeout == std::chrono::nanoseconds::zero()) {
      return std::unexpected(IoError::own(IoErrorKind::InvalidInput, "cannot set a 0 duration timeout"));
    }
    if (*timeout < std::chrono::nanoseconds::zero()) {
      return std::unexpected(IoError::own(IoErrorKind::InvalidInput, "cannot set a negative duration timeout"));
    }
    // The duration is split into whole seconds and the remaining microseconds, rounding down. For
    // example 1.5 s gives 1 s and 500000 µs, and 2500 ns gives 0 s and 2 µs.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*timeout);
    tv.tv_sec = static_cast<time_t>(seconds.count());
    tv.tv_usec = static_cast<suseconds_t>((*timeout - seconds).count() / 1000);
    // Below one microsecond the system would read zero, which means "block".
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  }
  // With no timeout the all-zero value is still written, which clears any time-out set earlier on
  // this socket.
  if (::setsockopt(transport.socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return std::unexpected(last_error());
  }
  return transport;
}

std::expected<void, SendError> UdpTransport::send(const Locator& destination,
                                                  std::span<const std::uint8_t> bytes) const {
  const auto to = udp_v4_address(destination);
  if (!to) return std::unexpected(to.error());
  return send_to(*to, bytes);
}

std::expected<void, SendError> UdpTransport::send_to(const sockaddr_in& to,
                                                     std::span<const std::uint8_t> bytes) const {
  // An oversized datagram is refused before the system call and is not counted as a send error.
  if (bytes.size() > kMaxDatagramSize) return std::unexpected(SendError::message_too_large(bytes.size()));
  const auto& metrics = transport_metrics::transport_metrics();
  const ssize_t sent = ::sendto(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent < 0) {
    // The counters move only here: a failure increments send_errors, and a success adds one packet
    // and its length.
    metrics.send_errors->inc();
    return std::unexpected(SendError::io("udp send_to failed"));
  }
  metrics.packets_sent->inc();
  metrics.bytes_sent->add(bytes.size());
  return {};
}

std::expected<void, SendError> UdpTransport::send_many(
    const Locator& destination, std::span<const std::span<const std::uint8_t>> datagrams) const {
  const auto to = udp_v4_address(destination);
  if (!to) return std::unexpected(to.error());
  std::optional<SendError> first_error;
  // Every datagram is tried even after a failure, and only the first error is reported. With
  // segmentation on, sizes 1400, 1400, 1400, 900, 1400 go as a run of four, then one alone. A run
  // of one, or a run whose segmented send fails, goes out datagram by datagram through send_to.
  for (std::size_t i = 0; i < datagrams.size();) {
    // A total_limit of kMaxDatagramSize keeps a whole run's buffer within one UDP payload.
    const std::size_t run = segmentation_.on() ? segment_runs::run_length(datagrams, i, kMaxDatagramSize) : 1;
    if (run < 2 || !send_segmented(*to, datagrams.subspan(i, run))) {
      for (std::size_t k = i; k < i + run; ++k) {
        auto sent = send_to(*to, datagrams[k]);
        if (!sent && !first_error) first_error = sent.error();
      }
    }
    i += run;
  }
  if (first_error) return std::unexpected(*first_error);
  return {};
}

bool UdpTransport::send_segmented(const sockaddr_in& to,
                                  std::span<const std::span<const std::uint8_t>> datagrams) const {
  // run_length never returns more than kMaxSegments, so this fixed array holds every run that
  // send_many passes.
  std::array<iovec, segment_runs::kMaxSegments> parts;
  std::size_t total = 0;
  for (std::size_t k = 0; k < datagrams.size(); ++k) {
    parts[k] = iovec{const_cast<std::uint8_t*>(datagrams[k].data()), datagrams[k].size()};
    total += datagrams[k].size();
  }
  // Holds exactly one control message carrying a 16-bit value, aligned as cmsghdr needs.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_in*>(&to);
  message.msg_namelen = sizeof to;
  message.msg_iov = parts.data();
  message.msg_iovlen = datagrams.size();
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_UDP;
  header->cmsg_type = UDP_SEGMENT;
  header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  // The segment size is the first datagram's. run_length ensured that all but the last share it
  // and that the last is no longer, so the system cuts the joined buffer back into the same
  // datagrams.
  const auto segment = static_cast<std::uint16_t>(datagrams.front().size());
  std::memcpy(CMSG_DATA(header), &segment, sizeof segment);
  if (::sendmsg(socket_.get(), &message, MSG_NOSIGNAL) < 0) {
    // The datagrams then leave one by one. These mean the socket or its
    // device cannot segment at all; others (a segment above the route's mtu,
    // a full buffer) may pass next time.
    if (errno == EIO || errno == ENOPROTOOPT || errno == EOPNOTSUPP) segmentation_.turn_off();
    // A false return makes send_many resend the run one datagram at a time. Nothing is counted
    // here, because the fallback's send_to does the counting.
    return false;
  }
  const auto& metrics = transport_metrics::transport_metrics();
  // On success the run counts as many packets as it had datagrams, and its summed length as bytes.
  metrics.packets_sent->add(datagrams.size());
  metrics.bytes_sent->add(total);
  return true;
}

bool UdpTransport::coalesce_receives() const {
  const int one = 1;
  // With UDP_GRO on, the system may deliver several datagrams from one sender in one buffer, which
  // recv_segments reports with their segment size. The return value says only whether the option
  // was accepted.
  return ::setsockopt(socket_.get(), SOL_UDP, UDP_GRO, &one, sizeof one) == 0;
}

std::expected<ReceivedSegments, RecvError> UdpTransport::recv_segments(std::span<std::uint8_t> buffer, bool wait) const {
  sockaddr_storage from{};
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  // Without wait, MSG_DONTWAIT makes an empty queue fail at once with EAGAIN, which
  // receive_failure reports as Timeout.
  const ssize_t received = ::recvmsg(socket_.get(), &message, wait ? 0 : MSG_DONTWAIT);
  if (received < 0) return std::unexpected(receive_failure());
  // A receive ended by a shut for receiving leaves the sender address empty, which tells it apart
  // from a real datagram.
  if (message.msg_namelen == 0) return std::unexpected(shut_for_receiving());
  const auto length = static_cast<std::size_t>(received);
  // Uncoalesced, the whole buffer is one datagram (at least one octet, so
  // that an empty datagram still counts as one).
  std::size_t segment_size = std::max<std::size_t>(length, 1);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_UDP || header->cmsg_type != UDP_GRO) continue;
    int size = 0;
    std::memcpy(&size, CMSG_DATA(header), sizeof size);
    // A positive segment size from the system replaces the uncoalesced default; a zero or negative
    // one is ignored.
    if (size > 0) segment_size = static_cast<std::size_t>(size);
  }
  // A cut buffer would hand over a shortened last datagram as if whole.
  if ((message.msg_flags & MSG_TRUNC) != 0) return std::unexpected(RecvError{RecvErrorKind::Io, "udp receive truncated"});
  const auto& metrics = transport_metrics::transport_metrics();
  // Packets are counted as segments, the last possibly shorter. For example 3000 octets in
  // segments of 1400 count 3, and an empty datagram counts 1.
  metrics.packets_received->add(length == 0 ? 1 : (length + segment_size - 1) / segment_size);
  metrics.bytes_received->add(length);
  const auto source = sender_of(from);
  // Counting happens before the sender check, so a datagram with a non-IPv4 sender is counted and
  // then reported as an error.
  if (!source) return std::unexpected(source.error());
  return ReceivedSegments{.length = length, .segment_size = segment_size, .source = *source};
}

std::expected<ReceivedDatagram, RecvError> UdpTransport::recv() const {
  std::array<std::uint8_t, kMaxDatagramSize> buffer;  // a longer datagram is cut here
  sockaddr_storage from{};
  socklen_t from_length = sizeof from;
  const ssize_t received =
      ::recvfrom(socket_.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
  if (received < 0) return std::unexpected(receive_failure());
  // As in recv_segments, an empty sender address marks a shut for receiving. As there, the
  // counters move before the sender check below.
  if (from_length == 0) return std::unexpected(shut_for_receiving());
  const auto& metrics = transport_metrics::transport_metrics();
  metrics.packets_received->inc();
  metrics.bytes_received->add(static_cast<std::uint64_t>(received));
  const auto source = sender_of(from);
  if (!source) return std::unexpected(source.error());
  return ReceivedDatagram{
      .bytes = std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + received),
      .source = *source,
  };
}

}  // namespace trellic_transport_udp::udp_transport
