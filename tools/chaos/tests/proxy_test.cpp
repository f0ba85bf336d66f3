// The proxy between real sockets on 127.0.0.1: a client, the proxy and an
// upstream peer, with the proxy relaying on a thread of its own.

#include "proxy.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace trellic_chaos::proxy {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Port 0 lets bind pick an ephemeral port; the dereference relies on this fixed text always
// parsing.
SocketAddress loopback(std::uint16_t port = 0) { return *parse_socket_address("127.0.0.1:" + std::to_string(port)); }

// A bound IPv4 UDP socket on loopback that stands in for either the client or the upstream. Its
// address is read back after bind so the real ephemeral port is known.
class UdpPeer {
 public:
  UdpPeer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const SocketAddress any = loopback();
    EXPECT_EQ(::bind(fd_, any.get(), any.length), 0);
    // getsockname needs the buffer capacity in length on entry and writes the actual length back.
    address_.length = sizeof address_.storage;
    ::getsockname(fd_, address_.get(), &address_.length);
  }
  ~UdpPeer() { ::close(fd_); }

  const SocketAddress& address() const { return address_; }
  void send_to(const SocketAddress& to, const Bytes& bytes) const {
    ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, to.get(), to.length), static_cast<ssize_t>(bytes.size()));
  }
  // The next datagram and its sender, or nothing within timeout.
  std::optional<std::pair<Bytes, SocketAddress>> receive(std::chrono::milliseconds timeout) const {
    // SO_RCVTIMEO takes seconds and microseconds: 2s gives {2, 0} and 50ms gives {0, 50000}. A
    // zero timeout would mean waiting forever.
    const timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // 65536 bytes holds any UDP payload, so no datagram is truncated.
    Bytes buffer(65536);
    SocketAddress from;
    from.length = sizeof from.storage;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, from.get(), &from.length);
    // A timeout or any other receive error reads as nothing.
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return std::pair{buffer, from};
  }
  // Every datagram that arrives until none came for quiet.
  std::vector<Bytes> receive_all(std::chrono::milliseconds quiet) const {
    std::vector<Bytes> all;
    // The cap of 10000 ends the loop even if datagrams never stop arriving.
    while (all.size() < 10000) {
      auto next = receive(quiet);
      if (!next) break;
      all.push_back(std::move(next->first));
    }
    return all;
  }

 private:
  int fd_;
  SocketAddress address_;
};

// Makes content that differs per index: byte i is index*31+i modulo 256, and the first byte is the
// index itself, so swapped or duplicated datagrams can be told apart. For example, index 2 with
// size 3 gives {2, 63, 64}. Size 0 gives an empty datagram.
Bytes payload(std::size_t index, std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(index * 31 + i);
  if (size > 0) bytes[0] = static_cast<std::uint8_t>(index);
  return bytes;
}

// A proxy from 127.0.0.1 (ephemeral port) to upstream, relaying on a thread
// for the given time.
class ProxyRun {
 public:
  // Bound but not yet relaying: datagrams sent to it now wait in its socket,
  // so a test that only looks at the outcome does not race the run's end.
  ProxyRun(const SocketAddress& upstream, const ProxyConfig& config)
      : proxy_(*UdpChaosProxy::create(loopback(), upstream, config)), address_(proxy_.local_address()) {}
  // Starts relaying at once, so datagrams sent afterwards race with the run's clock.
  ProxyRun(const SocketAddress& upstream, const ProxyConfig& config, std::chrono::milliseconds duration)
      : ProxyRun(upstream, config) {
    start(duration);
  }
  // run_for blocks for the whole run and its result is stored in result_. finish and outcome join
  // first, so result_ is read only after the thread has ended. The lambda captures this, so the
  // object must outlive the thread.
  void start(std::chrono::milliseconds duration) {
    const Duration run_time = Duration::from_millis(static_cast<std::uint64_t>(duration.count()));
    thread_ = std::thread([this, run_time] { result_ = proxy_.run_for(run_time); });
  }
  // Joins if neither finish nor outcome did, so the proxy is not destroyed while the thread still
  // uses it.
  ~ProxyRun() {
    if (thread_.joinable()) thread_.join();
  }
  const SocketAddress& address() const { return address_; }
  // Waits for the run to end; returns its outcome and statistics.
  const ProxyStats& finish() {
    // finish must follow start and be called only once: join on a thread that is not joinable
    // throws std::system_error.
    thread_.join();
    EXPECT_TRUE(result_) << "run ended with errno " << result_.error();
    // The reference points into proxy_ and is valid only while this ProxyRun lives.
    return proxy_.stats();
  }
  // Unlike finish, this accepts an already joined thread and lets the test inspect a failed run.
  std::expected<void, int> outcome() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  // Declared before thread_, so it is constructed first. The destructor body joins thread_ before
  // any member is destroyed.
  UdpChaosProxy proxy_;
  SocketAddress address_;
  std::thread thread_;
  std::expected<void, int> result_;
};

TEST(UdpChaosProxy, WithoutImpairmentRelaysEveryDatagramUnchangedAndInOrderBothWays) {
  UdpPeer client, upstream;
  ProxyRun run(upstream.address(), ProxyConfig{}, 800ms);
  // The sizes include an empty datagram, 65507 (the largest IPv4 UDP payload) and a small one
  // right after the largest.
  const std::size_t sizes[] = {0, 1, 100, 1400, 9000, 65507, 7};
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const Bytes request = payload(i, sizes[i]);
    client.send_to(run.address(), request);
    const auto at_upstream = upstream.receive(2s);
    ASSERT_TRUE(at_upstream) << "request " << i;
    EXPECT_EQ(at_upstream->first, request);
    EXPECT_EQ(at_upstream->second, run.address());  // upstream sees the proxy

    const Bytes reply = payload(i + 100, sizes[i]);
    upstream.send_to(at_upstream->second, reply);
    const auto at_client = client.receive(2s);
    ASSERT_TRUE(at_client) << "reply " << i;
    EXPECT_EQ(at_client->first, reply);
    bytes += 2 * sizes[i];
  }
  const ProxyStats& stats = run.finish();
  // Each request and each reply counts as one forward: 7 sizes give 14. bytes counts both
  // directions, and every byte goes both in and out.
  EXPECT_EQ(stats.forwarded, 2 * std::size(sizes));
  EXPECT_EQ(stats.dropped + stats.duplicated + stats.reordered, 0u);
  EXPECT_EQ(stats.bytes_in, bytes);
  EXPECT_EQ(stats.bytes_out, bytes);
}

TEST(UdpChaosProxy, LossOneDropsEverythingAndDuplicateOneSendsEachTwice) {
  {
    UdpPeer client, upstream;
    // Datagrams are queued before start, so the run sees all ten however late the thread starts.
    // With loss 1 all are dropped but still counted in bytes_in: 10 datagrams of 10 bytes give
    // 100.
    ProxyRun run(upstream.address(), ProxyConfig{.loss = 1.0, .burst = 3});
    for (std::size_t i = 0; i < 10; ++i) client.send_to(run.address(), payload(i, 10));
    run.start(100ms);
    const ProxyStats& stats = run.finish();
    EXPECT_TRUE(upstream.receive_all(50ms).empty());
    EXPECT_EQ(stats.dropped, 10u);
    EXPECT_EQ(stats.forwarded, 0u);
    EXPECT_EQ(stats.bytes_in, 100u);
  }
  {
    UdpPeer client, upstream;
    // With duplicate 1, each 20-byte datagram goes out twice, back to back: 20 forwards, 10 of
    // them duplicates, and 400 bytes out.
    ProxyRun run(upstream.address(), ProxyConfig{.duplicate = 1.0});
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < 10; ++i) {
      client.send_to(run.address(), payload(i, 20));
      expected.insert(expected.end(), 2, payload(i, 20));
    }
    run.start(100ms);
    const ProxyStats& stats = run.finish();
    EXPECT_EQ(upstream.receive_all(50ms), expected);
    EXPECT_EQ(stats.forwarded, 20u);
    EXPECT_EQ(stats.duplicated, 10u);
    EXPECT_EQ(stats.bytes_out, 400u);
  }
}

TEST(UdpChaosProxy, ConstantJitterDelaysEveryDatagramByThatMuch) {
  UdpPeer client, upstream;
  const Duration delay{0, 150'000'000};
  // Equal bounds fix the delay at 150 ms. Each send waits for the previous arrival, so the three
  // delays do not overlap.
  ProxyRun run(upstream.address(), ProxyConfig{.jitter_low = delay, .jitter_high = delay}, 1500ms);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto sent = Clock::now();
    client.send_to(run.address(), payload(i, 8));
    const auto arrived = upstream.receive(2s);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->first, payload(i, 8));
    const auto waited = Clock::now() - sent;
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 1000ms);  // due times are met, not the end of the run
  }
  EXPECT_EQ(run.finish().forwarded, 3u);
}

TEST(UdpChaosProxy, HeldPacketsKeepTheirOrderAndLeaveAtTheirDueTime) {
  {
    // Each datagram is held and releases the one before: all arrive in order,
    // the last one when its own due time comes, long before the run ends.
    UdpPeer client, upstream;
    const Duration delay{0, 300'000'000};
    ProxyRun run(upstream.address(), ProxyConfig{.jitter_low = delay, .jitter_high = delay, .reorder = 1.0}, 1500ms);
    const auto sent = Clock::now();
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < 5; ++i) {
      client.send_to(run.address(), payload(i, 16));
      expected.push_back(payload(i, 16));
    }
    std::vector<Bytes> arrived;
    while (arrived.size() < expected.size()) {
      auto next = upstream.receive(2s);
      if (!next) break;
      arrived.push_back(next->first);
    }
    EXPECT_LT(Clock::now() - sent, 1000ms);
    EXPECT_EQ(arrived, expected);
    const ProxyStats& stats = run.finish();
    // Five held datagrams give four reorderings, and the single datagram in the next block gives
    // none.
    EXPECT_EQ(stats.reordered, 4u);
    EXPECT_EQ(stats.forwarded, 5u);
  }
  {
    // Without jitter a held datagram leaves at once, even with no successor.
    UdpPeer client, upstream;
    ProxyRun run(upstream.address(), ProxyConfig{.reorder = 1.0}, 1500ms);
    const auto sent = Clock::now();
    client.send_to(run.address(), payload(1, 4));
    const auto arrived = upstream.receive(2s);
    ASSERT_TRUE(arrived);
    EXPECT_LT(Clock::now() - sent, 1000ms);
    EXPECT_EQ(run.finish().reordered, 0u);
  }
}

// Due times of 10 s lie far beyond the 300 ms run, so only the end-of-run drain sends these
// datagrams, and they still arrive in sending order. Two of the three count as reordered.
TEST(UdpChaosProxy, AtTheDeadlineSendsTheQueueThenTheHeldPacket) {
  UdpPeer client, upstream;
  const Duration far{10, 0};
  ProxyRun run(upstream.address(), ProxyConfig{.jitter_low = far, .jitter_high = far, .reorder = 1.0});
  for (std::size_t i = 0; i < 3; ++i) client.send_to(run.address(), payload(i, 4));
  run.start(300ms);
  const ProxyStats& stats = run.finish();
  EXPECT_EQ(upstream.receive_all(50ms), (std::vector<Bytes>{payload(0, 4), payload(1, 4), payload(2, 4)}));
  EXPECT_EQ(stats.forwarded, 3u);
  EXPECT_EQ(stats.reordered, 2u);
}

TEST(UdpChaosProxy, UpstreamTrafficBeforeAnyClientIsCountedInOnly) {
  UdpPeer client, upstream;
  ProxyRun run(upstream.address(), ProxyConfig{}, 600ms);
  upstream.send_to(run.address(), payload(0, 50));
  EXPECT_FALSE(client.receive(100ms));
  client.send_to(run.address(), payload(1, 5));
  const auto request = upstream.receive(2s);
  ASSERT_TRUE(request);
  upstream.send_to(request->second, payload(2, 6));
  ASSERT_TRUE(client.receive(2s));
  const ProxyStats& stats = run.finish();
  EXPECT_EQ(stats.forwarded, 2u);
  EXPECT_EQ(stats.dropped, 0u);
  // The 50-byte upstream datagram arrives before any client is known, so it is neither forwarded
  // nor dropped. Totals: in 50 + 5 + 6 = 61, out 5 + 6 = 11.
  EXPECT_EQ(stats.bytes_in, 61u);
  EXPECT_EQ(stats.bytes_out, 11u);
}

TEST(UdpChaosProxy, ASeedReproducesItsDrops) {
  const struct {
    std::uint64_t seed;
    std::uint32_t burst;
    // The pattern is the expected outcome of datagrams 0 to 19 at loss 0.5. The first three rows
    // match, so seed 0 and burst 0 behave like the defaults. Burst 3 gives a different pattern
    // with longer runs of drops.
    const char* pattern;  // x: dropped
  } cases[] = {
      {7808025022666236, 1, "xxxx.x..x.xxxx.x.xx."},
      {0, 1, "xxxx.x..x.xxxx.x.xx."},  // 0 selects the default seed
      {0, 0, "xxxx.x..x.xxxx.x.xx."},  // burst 0 acts as 1
      {0, 3, "xxxxxxxxxxxx.xxx..xx"},
  };
  for (const auto& c : cases) {
    // Fresh sockets and a fresh proxy per case, so each case starts from its own seed.
    UdpPeer client, upstream;
    ProxyRun run(upstream.address(), ProxyConfig{.loss = 0.5, .seed = c.seed, .burst = c.burst});
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < 20; ++i) {
      client.send_to(run.address(), payload(i, 3));
      if (c.pattern[i] == '.') expected.push_back(payload(i, 3));
    }
    run.start(100ms);
    EXPECT_EQ(run.finish().dropped, 20 - expected.size());
    EXPECT_EQ(upstream.receive_all(50ms), expected) << "seed " << c.seed << " burst " << c.burst;
  }
}

TEST(UdpChaosProxy, ASendErrorEndsTheRunButNotTheFinalDrain) {
  // An IPv6 destination cannot be reached from an IPv4 socket.
  const SocketAddress unreachable = *parse_socket_address("[::1]:9");
  {
    UdpPeer client;
    ProxyRun run(unreachable, ProxyConfig{}, 3000ms);
    const auto started = Clock::now();
    client.send_to(run.address(), payload(0, 4));
    // outcome rather than finish, because this run is expected to fail. The failed send ends it
    // well before its 3 s.
    const auto outcome = run.outcome();
    ASSERT_FALSE(outcome);
    EXPECT_LT(Clock::now() - started, 2000ms);
  }
  {
    UdpPeer client;
    const Duration far{10, 0};
    // The datagram is only held, so the run ends normally at 300 ms. The drain's failed send
    // counts as dropped and does not fail the run, since finish expects success.
    ProxyRun run(unreachable, ProxyConfig{.jitter_low = far, .jitter_high = far});
    client.send_to(run.address(), payload(0, 4));
    run.start(300ms);
    const ProxyStats& stats = run.finish();
    EXPECT_EQ(stats.forwarded, 0u);  // only what was sent counts
    EXPECT_EQ(stats.dropped, 1u);
  }
}

TEST(UdpChaosProxy, CreateReportsBindErrors) {
  UdpPeer taken;
  // Binding an address another socket holds gives EADDRINUSE. An address assigned to no local
  // interface gives EADDRNOTAVAIL. create returns the errno as its error.
  const auto in_use = UdpChaosProxy::create(taken.address(), loopback(9), ProxyConfig{});
  ASSERT_FALSE(in_use);
  EXPECT_EQ(in_use.error(), EADDRINUSE);
  const auto foreign = UdpChaosProxy::create(*parse_socket_address("198.51.100.1:0"), loopback(9), ProxyConfig{});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), EADDRNOTAVAIL);
}

}  // namespace
}  // namespace trellic_chaos::proxy
