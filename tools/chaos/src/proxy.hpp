#pragma once

// A single-threaded UDP relay between one client and one upstream address
// that drops (singly or in bursts), holds back, duplicates and delays
// datagrams in both directions, every decision drawn from one seeded
// generator. It never looks inside a datagram.

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "duration.hpp"
#include "socket_address.hpp"
#include "xorshift.hpp"

namespace trellic_chaos::proxy {

inline constexpr std::uint64_t kDefaultSeed = 7808025022666236;

struct ProxyConfig {
  Duration jitter_low;
  Duration jitter_high;  // zero: no delay at all
  double loss = 0.0;       // chance that a datagram starts a loss event
  double duplicate = 0.0;  // chance that a forwarded datagram goes twice
  double reorder = 0.0;    // chance that a datagram is held back
  std::uint64_t seed = kDefaultSeed;  // 0 selects kDefaultSeed
  std::uint32_t burst = 1;  // datagrams one loss event drops (0 acts as 1)
};

struct ProxyStats {
  std::uint64_t forwarded = 0;   // sent successfully
  std::uint64_t dropped = 0;     // loss and burst drops, and datagrams that could not be sent or queued
  std::uint64_t duplicated = 0;  // extra copies
  std::uint64_t reordered = 0;   // held packets released by a later hold
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
};

struct PendingPacket {
  std::vector<std::uint8_t> data;
  Instant due;  // not sent before this
  SocketAddress dest;
};

// What waits to be sent is bounded: a datagram beyond either budget is
// dropped.
inline constexpr std::size_t kQueueBudgetPackets = 65536;
inline constexpr std::size_t kQueueBudgetBytes = 64 * 1024 * 1024;

class UdpChaosProxy {
 public:
  // Binds a non-blocking UDP socket to listen (port 0: an ephemeral port).
  // The error is the system's error number.
  static std::expected<UdpChaosProxy, int> create(const SocketAddress& listen, const SocketAddress& forward,
                                                  const ProxyConfig& config);

  UdpChaosProxy(UdpChaosProxy&& other) noexcept;
  UdpChaosProxy& operator=(UdpChaosProxy&&) = delete;
  UdpChaosProxy(const UdpChaosProxy&) = delete;
  ~UdpChaosProxy();

  // Relays until duration has passed, then sends whatever still waits. Ends
  // early with the first receive or send error that is not transient.
  std::expected<void, int> run_for(Duration duration);

  const ProxyStats& stats() const { return stats_; }
  // The bound address (with the port chosen for port 0).
  SocketAddress local_address() const;

 private:
  UdpChaosProxy(int socket, const SocketAddress& forward, const ProxyConfig& config);

  void handle_datagram(std::span<const std::uint8_t> bytes, const SocketAddress& source);
  void enqueue(PendingPacket packet);
  Instant compute_jitter(Instant now);
  // Moves a held packet whose due time has come into the queue, then sends
  // every queued packet that is due.
  std::expected<void, int> flush_due_packets();
  // One send, counted as forwarded; false (counted as dropped) after a
  // transient error; any other error is returned uncounted.
  std::expected<bool, int> send(const PendingPacket& packet);
  // Waits until the socket is readable, the next due time or deadline.
  std::expected<void, int> wait_for_work(Instant deadline) const;
  bool fits_budget(std::size_t bytes) const;

  std::deque<PendingPacket> queue_;  // non-decreasing due times; ties in arrival order
  std::size_t queued_bytes_ = 0;
  std::optional<PendingPacket> held_;
  ProxyConfig config_;
  SocketAddress forward_;
  std::optional<SocketAddress> client_;
  Xorshift64 random_;
  ProxyStats stats_;
  int socket_ = -1;
  std::uint32_t burst_countdown_ = 0;
};

}  // namespace trellic_chaos::proxy
