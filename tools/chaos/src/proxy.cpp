/*
 * Runs the relay loop of UdpChaosProxy on a non-blocking socket. run_for cycles through
 * flush_due_packets, a receive, and wait_for_work when nothing is readable. Each datagram goes
 * through handle_datagram, which applies burst, loss, reorder and duplicate decisions and hands
 * survivors to enqueue with a due time from compute_jitter. queue_ stays sorted by due time, with
 * queued_bytes_ tracking its payload, while held_ keeps at most one packet outside the queue until
 * a later datagram or its due time releases it.
 */
#include "proxy.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "trellic/foundation/checked.hpp"

namespace trellic_chaos::proxy {

namespace {

using trellic_foundation::checked::saturating_add;
using trellic_foundation::checked::saturating_increment;

// Large enough for any UDP payload, so recvfrom never truncates a datagram.
constexpr std::size_t kReceiveBufferSize = 65536;

bool would_block(int code) { return code == EAGAIN || code == EWOULDBLOCK; }

// Errors after which the next datagram may well go through.
bool is_transient_send_error(int code) { return would_block(code) || code == ENOBUFS; }

}  // namespace

std::expected<UdpChaosProxy, int> UdpChaosProxy::create(const SocketAddress& listen, const SocketAddress& forward,
                                                        const ProxyConfig& config) {
  const int fd = ::socket(listen.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  int on = 1;
  if (::bind(fd, listen.get(), listen.length) != 0 || ::ioctl(fd, FIONBIO, &on) != 0) {
    // errno is saved before close, which may change it.
    const int code = errno;
    ::close(fd);
    return std::unexpected(code);
  }
  return UdpChaosProxy(fd, forward, config);
}

UdpChaosProxy::UdpChaosProxy(int socket, const SocketAddress& forward, const ProxyConfig& config)
    : config_(config),
      forward_(forward),
      random_(config.seed == 0 ? kDefaultSeed : config.seed),
      socket_(socket) {}

// The moved-from object gets socket -1, so its destructor does not close the descriptor now owned
// here.
UdpChaosProxy::UdpChaosProxy(UdpChaosProxy&& other) noexcept
    : queue_(std::move(other.queue_)),
      queued_bytes_(other.queued_bytes_),
      held_(std::move(other.held_)),
      config_(other.config_),
      forward_(other.forward_),
      client_(other.client_),
      random_(other.random_),
      stats_(other.stats_),
      socket_(std::exchange(other.socket_, -1)),
      burst_countdown_(other.burst_countdown_) {}

UdpChaosProxy::~UdpChaosProxy() {
  if (socket_ >= 0) ::close(socket_);
}

SocketAddress UdpChaosProxy::local_address() const {
  SocketAddress address;
  address.length = sizeof address.storage;
  ::getsockname(socket_, address.get(), &address.length);
  return address;
}

std::expected<void, int> UdpChaosProxy::run_for(Duration duration) {
  // Saturating, so a very long duration gives a far deadline instead of wrapping into the past.
  const Instant deadline = trellic_chaos::saturating_add(Clock::now(), duration);
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  while (Clock::now() < deadline) {
    if (auto flushed = flush_due_packets(); !flushed) return flushed;
    SocketAddress source;
    source.length = sizeof source.storage;
    const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0, source.get(), &source.length);
    if (n < 0) {
      if (!would_block(errno)) return std::unexpected(errno);
      // Nothing readable: sleep until data, the next due time or the deadline, then flush again at
      // the loop top.
      if (auto waited = wait_for_work(deadline); !waited) return waited;
      continue;
    }
    handle_datagram(std::span(buffer).first(static_cast<std::size_t>(n)), source);
  }

  if (auto flushed = flush_due_packets(); !flushed) return flushed;
  // At the end nothing waits for its due time: the held packet goes last.
  if (held_) {
    // The held packet is appended behind everything, whatever its due time, and its bytes are
    // counted so the drain's subtraction balances.
    queued_bytes_ += held_->data.size();
    queue_.push_back(std::move(*held_));
    held_.reset();
  }
  while (!queue_.empty()) {
    PendingPacket packet = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= packet.data.size();
    // The drain goes on past any failure; what could not be sent is a drop.
    if (!send(packet)) saturating_increment(stats_.dropped);
  }
  return {};
}

void UdpChaosProxy::handle_datagram(std::span<const std::uint8_t> bytes, const SocketAddress& source) {
  // Counted before any decision, so dropped datagrams and replies with no client yet still add to
  // bytes_in.
  stats_.bytes_in = saturating_add<std::uint64_t>(stats_.bytes_in, bytes.size());
  SocketAddress dest;
  if (source == forward_) {
    if (!client_) return;  // no one to answer yet
    dest = *client_;
  } else {
    client_ = source;  // the latest sender is the client
    dest = forward_;
  }

  // A loss event with burst 3 sets the countdown to 2, so it and the next two datagrams, in either
  // direction, are dropped.
  if (burst_countdown_ > 0) {
    --burst_countdown_;
    saturating_increment(stats_.dropped);
    return;
  }
  if (random_.chance(config_.loss)) {
    saturating_increment(stats_.dropped);
    burst_countdown_ = config_.burst == 0 ? 0 : config_.burst - 1;
    return;
  }
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  // With reorder at 0 the short-circuit skips the draw entirely.
  if (config_.reorder > 0 && random_.chance(config_.reorder)) {
    // The new datagram takes the hold with its own due time; the one it displaces goes into the
    // queue and counts as reordered.
    std::optional<PendingPacket> previous = std::exchange(held_, PendingPacket{data, compute_jitter(Clock::now()), dest});
    if (previous) {
      saturating_increment(stats_.reordered);
      enqueue(std::move(*previous));
    }
    return;
  }
  // A normal datagram releases any held packet into the queue ahead of itself.
  if (held_) {
    enqueue(std::move(*held_));
    held_.reset();
  }
  const bool duplicate = random_.chance(config_.duplicate);
  const Instant now = Clock::now();
  enqueue(PendingPacket{data, compute_jitter(now), dest});
  if (duplicate) {
    // Each copy gets its own jitter draw. duplicated is counted even when the budget drops this
    // copy.
    enqueue(PendingPacket{data, compute_jitter(now), dest});
    saturating_increment(stats_.duplicated);
  }
}

bool UdpChaosProxy::fits_budget(std::size_t bytes) const {
  return queue_.size() < kQueueBudgetPackets && queued_bytes_ + bytes <= kQueueBudgetBytes;
}

void UdpChaosProxy::enqueue(PendingPacket packet) {
  if (!fits_budget(packet.data.size())) {
    saturating_increment(stats_.dropped);
    return;
  }
  // In front of the first packet due strictly later: equal due times leave
  // in the order they came.
  const auto position = std::upper_bound(queue_.begin(), queue_.end(), packet.due,
                                         [](Instant due, const PendingPacket& queued) { return due < queued.due; });
  queued_bytes_ += packet.data.size();
  queue_.insert(position, std::move(packet));
}

// Returns now plus a uniformly drawn delay in [jitter_low, jitter_high); with jitter_high zero
// there is no delay at all.
Instant UdpChaosProxy::compute_jitter(Instant now) {
  if (config_.jitter_high.is_zero()) return now;
  const Duration span = saturating_sub(config_.jitter_high, config_.jitter_low);
  const std::uint64_t span_us = whole_micros(span);
  const Instant low = trellic_chaos::saturating_add(now, config_.jitter_low);
  if (span_us == 0) return low;
  // Uniform over [0, span_us): the upper half of the 128-bit product.
  const auto offset_us = static_cast<std::uint64_t>((static_cast<unsigned __int128>(span_us) * random_.next()) >> 64);
  // Example: span_us 1000 and a draw of 2^63 give offset 500 µs. An offset of 1'500'000 µs becomes
  // 1 s and 500'000'000 ns.
  return trellic_chaos::saturating_add(low, Duration{offset_us / 1'000'000, static_cast<std::uint32_t>(offset_us % 1'000'000 * 1000)});
}

std::expected<void, int> UdpChaosProxy::flush_due_packets() {
  const Instant now = Clock::now();
  // A held packet waits for the next datagram, but never past its due time.
  if (held_ && held_->due <= now) {
    enqueue(std::move(*held_));
    held_.reset();
  }
  while (!queue_.empty() && queue_.front().due <= now) {
    PendingPacket packet = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= packet.data.size();
    // A hard send error stops the flush with the rest still queued; the packet already popped is
    // not put back.
    if (auto sent = send(packet); !sent) return std::unexpected(sent.error());
  }
  return {};
}

std::expected<bool, int> UdpChaosProxy::send(const PendingPacket& packet) {
  const ssize_t n = ::sendto(socket_, packet.data.data(), packet.data.size(), MSG_NOSIGNAL, packet.dest.get(),
                             packet.dest.length);
  if (n >= 0) {
    saturating_increment(stats_.forwarded);
    stats_.bytes_out = saturating_add<std::uint64_t>(stats_.bytes_out, packet.data.size());
    return true;
  }
  if (!is_transient_send_error(errno)) return std::unexpected(errno);
  saturating_increment(stats_.dropped);
  return false;
}

std::expected<void, int> UdpChaosProxy::wait_for_work(Instant deadline) const {
  Instant wake = deadline;
  if (!queue_.empty()) wake = std::min(wake, queue_.front().due);
  if (held_) wake = std::min(wake, held_->due);
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count();
  // A wake time already reached returns at once, so the caller flushes without sleeping.
  if (left <= 0) return {};
  // Example: 1'500'000'000 ns left becomes 1 s and 500'000'000 ns.
  const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
  pollfd readable{socket_, POLLIN, 0};
  // A signal interrupting the wait counts as a normal wake-up.
  if (::ppoll(&readable, 1, &timeout, nullptr) < 0 && errno != EINTR) return std::unexpected(errno);
  return {};
}

}  // namespace trellic_chaos::proxy
