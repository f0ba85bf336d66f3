/*
 * Exercises UdpTransport on loopback sockets: binding and its error kinds, refused sends,
 * exchanges up to the largest datagram, receive time-outs, a receive woken by a shut, and batches
 * from send_many. Every socket comes from bound_loopback, which binds an ephemeral port and sets a
 * receive time-out. The transport counters live in a process-wide registry and only grow, so each
 * test takes a Traffic snapshot before acting and compares Traffic::now().since(before) with the
 * exact traffic it caused. Sending and receiving go through the transport; only the time-out
 * read-back and the shut use the raw socket through native_handle.
 */
#include "trellic/transport-udp/udp_transport.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "trellic/monitor/registry.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_monitor::labels::Labels;
using trellic_monitor::registry::DEFAULT_REGISTRY;
using trellic_rtps::wire_types::Locator;
using trellic_transport::RecvError;
using trellic_transport::RecvErrorKind;
using trellic_transport::SendErrorKind;
using trellic_transport_udp::io_error::IoErrorKind;
using trellic_transport_udp::udp_transport::UdpTransport;

constexpr std::array<std::uint8_t, 4> kLoopback{127, 0, 0, 1};

// The five transport counters, read from the process-wide registry.
struct Traffic {
  // Each field holds a cumulative total for the udp transport label, or a difference between two
  // such totals once since has been applied.
  std::uint64_t packets_sent, packets_received, bytes_sent, bytes_received, send_errors;

  static Traffic now() {
    const auto registry = DEFAULT_REGISTRY.get();
    const Labels udp = Labels().with("transport", "udp");
    return {registry->counter("dds_transport_packets_sent_total", udp)->get(),
            registry->counter("dds_transport_packets_received_total", udp)->get(),
            registry->counter("dds_transport_bytes_sent_total", udp)->get(),
            registry->counter("dds_transport_bytes_received_total", udp)->get(),
            registry->counter("dds_transport_send_errors_total", udp.with("error_kind", "io"))->get()};
  }
  // Subtracts field by field on unsigned values, which assumes no counter went down between the
  // two snapshots.
  Traffic since(const Traffic& before) const {
    return {packets_sent - before.packets_sent, packets_received - before.packets_received,
            bytes_sent - before.bytes_sent, bytes_received - before.bytes_received,
            send_errors - before.send_errors};
  }
  // The defaulted equality lets a test compare a whole difference with Traffic{} (nothing counted)
  // or with a five-value literal in a single EXPECT_EQ.
  friend bool operator==(const Traffic&, const Traffic&) = default;
};

// Any failure throws, so a test stops instead of running on without a socket. A nullopt time-out
// is passed on to with_timeout; DurationsBecomeSocketTimeouts reads it back as 0.
UdpTransport bound_loopback(std::optional<std::chrono::nanoseconds> timeout = 2s) {
  auto bound = UdpTransport::bind_v4(kLoopback, 0);
  if (!bound) throw std::runtime_error("bind 127.0.0.1: " + bound.error().message());
  auto timed = UdpTransport::with_timeout(std::move(*bound), timeout);
  if (!timed) throw std::runtime_error("set time-out: " + timed.error().message());
  return std::move(*timed);
}

// Reads SO_RCVTIMEO from the kernel, so the checks see the value the system kept rather than the
// one requested.
timeval receive_timeout_of(const UdpTransport& transport) {
  timeval tv{};
  socklen_t length = sizeof tv;
  EXPECT_EQ(getsockopt(transport.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, &length), 0);
  return tv;
}

TEST(UdpTransportBind, LocalLocatorCarriesBoundAddressAndEphemeralPort) {
  // Port 0 asks the system for an ephemeral port; local() reports the port actually assigned, and
  // the wildcard address equals a default Locator's address.
  auto wildcard = UdpTransport::bind_v4({0, 0, 0, 0}, 0);
  ASSERT_TRUE(wildcard.has_value());
  EXPECT_EQ(wildcard->local().kind, 1);
  EXPECT_NE(wildcard->local().port, 0u);
  EXPECT_EQ(wildcard->local().address, Locator{}.address);

  auto loopback = UdpTransport::bind_v4(kLoopback, 0);
  ASSERT_TRUE(loopback.has_value());
  EXPECT_EQ(loopback->local(), Locator::udp_v4(kLoopback, loopback->local().port));
}

TEST(UdpTransportBind, TakenPortAndForeignAddressFailWithTheirKinds) {
  auto holder = UdpTransport::bind_v4(kLoopback, 0);
  ASSERT_TRUE(holder.has_value());
  // Binding the port that holder still holds fails with AddrInUse; holder must stay alive until
  // this bind.
  auto taken = UdpTransport::bind_v4(kLoopback, static_cast<std::uint16_t>(holder->local().port));
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().kind, IoErrorKind::AddrInUse);

  // 192.0.2.1 is a documentation address that no interface here carries.
  auto foreign = UdpTransport::bind_v4({192, 0, 2, 1}, 0);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().kind, IoErrorKind::AddrNotAvailable);
}

TEST(UdpTransportSend, RefusesBadLocatorsAndOverlongDatagramsWithoutCounting) {
  const UdpTransport sender = bound_loopback();
  const std::vector<std::uint8_t> small(8, 0xAB);
  // 65508 is one octet above 65507, the IPv4 UDP payload limit (65535 less the 20-octet IP header
  // and the 8-octet UDP header).
  const std::vector<std::uint8_t> overlong(65508, 0);
  auto with_kind = [](std::int32_t kind, std::uint32_t port) {
    Locator locator = Locator::udp_v4(kLoopback, port);
    locator.kind = kind;
    return locator;
  };
  // Each case pairs a destination and payload with the error kind the send must report.
  struct Case {
    const char* name;
    Locator destination;
    const std::vector<std::uint8_t>* bytes;
    SendErrorKind kind;
  };
  const Case cases[] = {
      {"udpv6 kind", with_kind(2, 7400), &small, SendErrorKind::UnsupportedLocator},
      {"invalid kind", with_kind(-1, 7400), &small, SendErrorKind::UnsupportedLocator},
      {"port 70000", with_kind(1, 70000), &small, SendErrorKind::UnsupportedLocator},
      {"port 65536", with_kind(1, 65536), &small, SendErrorKind::UnsupportedLocator},
      {"65508 bytes", with_kind(1, 7400), &overlong, SendErrorKind::MessageTooLarge},
      // The locator is checked before the size.
      {"both", with_kind(2, 7400), &overlong, SendErrorKind::UnsupportedLocator},
  };
  for (const auto& c : cases) {
    const Traffic before = Traffic::now();
    const auto sent = sender.send(c.destination, *c.bytes);
    ASSERT_FALSE(sent.has_value()) << c.name;
    EXPECT_EQ(sent.error().kind, c.kind) << c.name;
    if (c.kind == SendErrorKind::MessageTooLarge) {
      EXPECT_EQ(sent.error().size, 65508u);
      EXPECT_EQ(sent.error().max, 65507u);
    }
    // A refused send must move no counter, not even send_errors, so the refusal comes before any
    // system call.
    EXPECT_EQ(Traffic::now().since(before), Traffic{}) << c.name;
  }
}

TEST(UdpTransportSend, ExchangesDatagramsUpToTheLimitAndCountsThem) {
  const UdpTransport sender = bound_loopback();
  const UdpTransport receiver = bound_loopback();
  std::vector<std::uint8_t> largest(65507);
  // The i * 7 pattern makes a truncated or shifted copy unequal, which a constant fill might not.
  for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::vector<std::uint8_t>> datagrams{{'R', 'T', 'P', 'S'}, {}, largest};

  const Traffic before = Traffic::now();
  // The empty datagram still goes out and counts as a packet with 0 octets.
  for (const auto& bytes : datagrams) ASSERT_TRUE(sender.send(receiver.local(), bytes).has_value());
  for (const auto& bytes : datagrams) {
    auto received = receiver.recv();
    ASSERT_TRUE(received.has_value()) << received.error().text;
    EXPECT_EQ(received->bytes, bytes);
    EXPECT_EQ(received->source, sender.local());
  }
  // 4 + 0 + 65507 = 65511 octets across 3 packets, counted identically on the sending and the
  // receiving side.
  const std::uint64_t total = 4 + 0 + 65507;
  EXPECT_EQ(Traffic::now().since(before), (Traffic{3, 3, total, total, 0}));

  const auto registry = DEFAULT_REGISTRY.get();
  const auto help = registry->help().lock();
  ASSERT_TRUE(help.has_value());
  // Each counter must carry exactly this help text in the registry.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"dds_transport_packets_sent_total", "RTPS-Pakete gesendet (trellic-monitor-1.0 §2.1)"},
      {"dds_transport_packets_received_total", "RTPS-Pakete empfangen (trellic-monitor-1.0 §2.1)"},
      {"dds_transport_bytes_sent_total", "Bytes gesendet (trellic-monitor-1.0 §2.1)"},
      {"dds_transport_bytes_received_total", "Bytes empfangen (trellic-monitor-1.0 §2.1)"},
      {"dds_transport_send_errors_total", "Send-Fehler (trellic-monitor-1.0 §2.1)"},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ((**help).at(name), text) << name;
}

TEST(UdpTransportSend, FailedSystemCallIsCountedAsSendError) {
  const UdpTransport sender = bound_loopback();
  const std::vector<std::uint8_t> bytes(16, 1);
  const Traffic before = Traffic::now();
  // The kernel refuses destination port 0.
  const auto sent = sender.send(Locator::udp_v4(kLoopback, 0), bytes);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().kind, SendErrorKind::Io);
  EXPECT_STREQ(sent.error().text, "udp send_to failed");
  // Only send_errors grows: a failed system call counts no packet and no octet.
  EXPECT_EQ(Traffic::now().since(before), (Traffic{0, 0, 0, 0, 1}));
}

TEST(UdpTransportTimeout, ReceiveTimesOutWithoutCounting) {
  const UdpTransport idle = bound_loopback(200ms);
  const Traffic before = Traffic::now();
  const auto start = std::chrono::steady_clock::now();
  const auto received = idle.recv();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(received.has_value());
  EXPECT_EQ(received.error().kind, RecvErrorKind::Timeout);
  EXPECT_STREQ(received.error().text, "udp recv_from failed");
  // A 200 ms time-out is checked against a lower bound of 150 ms, which leaves slack for timer
  // granularity.
  EXPECT_GE(waited, 150ms);
  EXPECT_EQ(Traffic::now().since(before), Traffic{});
}

// A shut for receiving wakes a receive that waits on the socket (the
// runtime's release does so to end its receive threads at once): that
// receive and every later one return an error and count nothing. Beside
// it, an empty datagram, which carries no octet either, still arrives with
// its sender and counts as one. Both receive calls.
TEST(UdpTransportShut, AReceiveEndedByTheShutCountsNothingAndAnEmptyDatagramStillCounts) {
  using Receive = std::function<std::expected<Locator, RecvError>(const UdpTransport&)>;
  // Shared by the recv_segments lambda through its reference capture; it must stay alive as long
  // as receives does.
  std::vector<std::uint8_t> buffer(trellic_transport_udp::udp_transport::kCoalescedReceiveSize);
  // Reduces the results of recv and recv_segments to the source locator or the error, so both
  // calls fit the one Receive type.
  const auto source_of = [](const auto& received) -> std::expected<Locator, RecvError> {
    if (!received) return std::unexpected(received.error());
    return received->source;
  };
  const std::pair<const char*, Receive> receives[] = {
      {"recv", [&](const UdpTransport& socket) { return source_of(socket.recv()); }},
      {"recv_segments", [&](const UdpTransport& socket) { return source_of(socket.recv_segments(buffer)); }},
  };
  const auto expect_shut = [](const std::expected<Locator, RecvError>& ended) {
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().kind, RecvErrorKind::Io);
    EXPECT_STREQ(ended.error().text, "udp socket shut for receiving");
  };
  // The whole scenario runs once for each receive call, on fresh sockets, because a shut cannot be
  // undone.
  for (const auto& [name, receive] : receives) {
    SCOPED_TRACE(name);
    const UdpTransport sender = bound_loopback();
    // The 5 s time-out is longer than the 3 s limit below, so a receive that ends in time was
    // woken by the shut, not by its time-out.
    const UdpTransport receiver = bound_loopback(5s);
    const Traffic before = Traffic::now();
    // The empty datagram is counted as one packet each way with 0 octets, as the expected
    // Traffic{1, 1, 0, 0, 0} shows.
    ASSERT_TRUE(sender.send(receiver.local(), {}).has_value());
    const auto empty = receive(receiver);
    ASSERT_TRUE(empty.has_value()) << empty.error().text;
    EXPECT_EQ(*empty, sender.local());
    EXPECT_EQ(Traffic::now().since(before), (Traffic{1, 1, 0, 0, 0}));

    const Traffic before_shut = Traffic::now();
    const auto started = std::chrono::steady_clock::now();
    // The receive runs on its own thread, capturing receive and receiver by reference, both of
    // which outlive the future.
    auto woken = std::async(std::launch::async, [&] { return receive(receiver); });
    std::this_thread::sleep_for(100ms);  // by then the receive waits in the system
    // An unconnected socket answers ENOTCONN, and is shut all the same.
    (void)::shutdown(receiver.native_handle(), SHUT_RD);
    ASSERT_EQ(woken.wait_for(3s), std::future_status::ready);  // well before the 5 s time-out
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    expect_shut(woken.get());
    // A receive started after the shut fails the same way at once, instead of waiting out the 5 s.
    expect_shut(receive(receiver));
    // Asked without waiting, it has nothing queued.
    const auto unqueued = receiver.recv_segments(buffer, false);
    ASSERT_FALSE(unqueued.has_value());
    EXPECT_EQ(unqueued.error().kind, RecvErrorKind::Timeout);
    EXPECT_EQ(Traffic::now().since(before_shut), Traffic{});
  }
}

TEST(UdpTransportTimeout, DurationsBecomeSocketTimeouts) {
  struct Case {
    std::optional<std::chrono::nanoseconds> timeout;
    std::chrono::microseconds read_back;
  };
  // The kernel keeps whole clock ticks; these values are multiples of every tick length.
  const Case cases[] = {{std::nullopt, 0us}, {1s, 1s}, {2500ms, 2500ms}};
  for (const auto& c : cases) {
    const timeval tv = receive_timeout_of(bound_loopback(c.timeout));
    // The timeval is summed back into microseconds; for example, 2500 ms reads back as tv_sec 2
    // and tv_usec 500000.
    EXPECT_EQ(std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec), c.read_back);
  }
  // Below a microsecond the time-out is one microsecond (one tick when read
  // back), never zero, which would make receives block.
  for (const auto tiny : {500ns, 1ns}) {
    const UdpTransport transport = bound_loopback(tiny);
    const timeval tv = receive_timeout_of(transport);
    EXPECT_EQ(tv.tv_sec, 0);
    ASSERT_GT(tv.tv_usec, 0);
    // The receive must end with Timeout, which shows the tiny value did not become the zero that
    // blocks.
    const auto received = transport.recv();
    ASSERT_FALSE(received.has_value());
    EXPECT_EQ(received.error().kind, RecvErrorKind::Timeout);
  }
}

TEST(UdpTransportTimeout, ZeroOrNegativeDurationIsRefusedAndClosesTheSocket) {
  struct Case {
    std::chrono::nanoseconds timeout;
    const char* text;
  };
  // Zero and negative durations both fail with InvalidInput, each with its own message.
  const Case cases[] = {{0ns, "cannot set a 0 duration timeout"}, {-1s, "cannot set a negative duration timeout"}};
  for (const auto& c : cases) {
    auto bound = UdpTransport::bind_v4(kLoopback, 0);
    ASSERT_TRUE(bound.has_value());
    // The port is saved before bound is moved into with_timeout, because the port is needed
    // afterwards to rebind.
    const auto port = static_cast<std::uint16_t>(bound->local().port);
    auto timed = UdpTransport::with_timeout(std::move(*bound), c.timeout);
    ASSERT_FALSE(timed.has_value());
    EXPECT_EQ(timed.error().kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(timed.error().message(), c.text);
    // The port is free again: the refused transport's socket was closed.
    EXPECT_TRUE(UdpTransport::bind_v4(kLoopback, port).has_value()) << c.text;
  }
}

// Datagrams of several runs for send_many: each starts with its index.
std::vector<std::vector<std::uint8_t>> batch_of_datagrams() {
  // By run_length's rules these sizes form runs of 6 (five of 1400 ending with 300), 2 (50, 50)
  // and 2 (2000 ending with 1).
  const std::vector<std::size_t> sizes{1400, 1400, 1400, 1400, 1400, 300, 50, 50, 2000, 1};
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    datagrams.emplace_back(sizes[i], static_cast<std::uint8_t>(0xA0 + i));
    // The first octet is overwritten with the index, so any reordering makes the vectors differ;
    // the 1-octet datagram keeps only that index.
    datagrams.back()[0] = static_cast<std::uint8_t>(i);
  }
  return datagrams;
}

TEST(UdpTransportBatch, EveryDatagramArrivesWholeAndInOrderWithOrWithoutCoalescing) {
  const auto datagrams = batch_of_datagrams();
  const std::vector<std::span<const std::uint8_t>> spans(datagrams.begin(), datagrams.end());
  for (const bool coalescing : {true, false}) {
    const UdpTransport sender = bound_loopback();
    const UdpTransport receiver = bound_loopback();
    if (coalescing) {
      ASSERT_TRUE(receiver.coalesce_receives());
    }
    const Traffic before = Traffic::now();
    ASSERT_TRUE(sender.send_many(receiver.local(), spans).has_value());

    std::vector<std::vector<std::uint8_t>> received;
    std::vector<std::uint8_t> buffer(trellic_transport_udp::udp_transport::kCoalescedReceiveSize);
    // One recv_segments call may hand over several datagrams when receives coalesce, or one
    // otherwise, so the loop runs until every datagram is in.
    while (received.size() < datagrams.size()) {
      const auto segments = receiver.recv_segments(buffer);
      ASSERT_TRUE(segments.has_value()) << "after " << received.size() << " datagrams";
      EXPECT_EQ(segments->source, sender.local());
      segments->for_each(buffer, [&](std::span<const std::uint8_t> datagram) {
        received.emplace_back(datagram.begin(), datagram.end());
      });
    }
    EXPECT_EQ(received, datagrams) << (coalescing ? "coalescing" : "one by one");
    std::uint64_t bytes = 0;
    for (const auto& d : datagrams) bytes += d.size();
    const Traffic counted = Traffic::now().since(before);
    // Counters go by datagram even when several arrive in one coalesced receive.
    EXPECT_EQ(counted, (Traffic{datagrams.size(), datagrams.size(), bytes, bytes, 0}));
  }
}

TEST(UdpTransportBatch, RefusesABadLocatorAndReportsAnOverlongDatagramAfterSendingTheRest) {
  const UdpTransport sender = bound_loopback();
  const UdpTransport receiver = bound_loopback();
  const std::vector<std::uint8_t> small(10, 1);
  const std::vector<std::uint8_t> overlong(65508, 2);
  // The overlong datagram sits between two small ones, so the test sees whether the datagrams
  // after it still go out.
  const std::vector<std::span<const std::uint8_t>> spans{small, overlong, small};

  Locator foreign = receiver.local();
  foreign.kind = 2;  // UDPv6
  const auto refused = sender.send_many(foreign, spans);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, SendErrorKind::UnsupportedLocator);

  // The error reports the overlong datagram, yet both small datagrams still reach the receiver, as
  // the loop below checks.
  const auto sent = sender.send_many(receiver.local(), spans);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().kind, SendErrorKind::MessageTooLarge);
  for (int i = 0; i < 2; ++i) {
    const auto received = receiver.recv();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->bytes, small);
  }
}

}  // namespace
