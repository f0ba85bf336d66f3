// Runs inside a network namespace that holds only loopback, with a route for
// 224.0.0.0/4 on it: the tests may change the loopback device and send to a
// group without touching the host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "trellic/transport-udp/udp_transport.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_rtps::wire_types::Locator;
using trellic_transport_udp::udp_transport::Ipv4Address;
using trellic_transport_udp::udp_transport::kCoalescedReceiveSize;
using trellic_transport_udp::udp_transport::UdpTransport;

constexpr Ipv4Address kLoopback{127, 0, 0, 1};
constexpr Ipv4Address kGroup{239, 255, 0, 1};
constexpr Ipv4Address kAnyInterface{0, 0, 0, 0};
constexpr std::uint16_t kGroupPort = 7410;

UdpTransport timed(std::expected<UdpTransport, trellic_transport_udp::io_error::IoError> bound) {
  if (!bound) throw std::runtime_error("bind: " + bound.error().message());
  auto with_timeout = UdpTransport::with_timeout(std::move(*bound), 2s);
  if (!with_timeout) throw std::runtime_error("set time-out: " + with_timeout.error().message());
  return std::move(*with_timeout);
}

// A run of equal datagrams and a shorter last one, each starting with its index.
std::vector<std::vector<std::uint8_t>> run_of(std::size_t count, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::size_t i = 0; i < count; ++i) {
    datagrams.emplace_back(i + 1 == count ? size / 3 : size, static_cast<std::uint8_t>(0x40 + i));
    datagrams.back()[0] = static_cast<std::uint8_t>(i);
  }
  return datagrams;
}

std::vector<std::vector<std::uint8_t>> receive(const UdpTransport& receiver, std::size_t count) {
  std::vector<std::vector<std::uint8_t>> received;
  std::vector<std::uint8_t> buffer(kCoalescedReceiveSize);
  while (received.size() < count) {
    const auto segments = receiver.recv_segments(buffer);
    if (!segments) break;  // the 2 s time-out: what came is compared below
    segments->for_each(buffer, [&](std::span<const std::uint8_t> datagram) {
      received.emplace_back(datagram.begin(), datagram.end());
    });
  }
  return received;
}

TEST(SegmentedSend, ARunToAGroupReachesEveryMemberWholeAndInOrder) {
  const UdpTransport coalescing = timed(UdpTransport::bind_multicast_v4(kGroup, kGroupPort, kAnyInterface));
  const UdpTransport plain = timed(UdpTransport::bind_multicast_v4(kGroup, kGroupPort, kAnyInterface));
  ASSERT_TRUE(coalescing.coalesce_receives());
  const UdpTransport sender = timed(UdpTransport::bind_v4(kAnyInterface, 0));

  const auto datagrams = run_of(6, 1400);
  const std::vector<std::span<const std::uint8_t>> spans(datagrams.begin(), datagrams.end());
  ASSERT_TRUE(sender.send_many(Locator::udp_v4(kGroup, kGroupPort), spans).has_value());
  EXPECT_EQ(receive(coalescing, datagrams.size()), datagrams);
  EXPECT_EQ(receive(plain, datagrams.size()), datagrams);
}

// A segment larger than the route's mtu is refused by the system; the run
// then leaves one datagram at a time (the system fragments each), and later
// runs are still tried as one.
TEST(SegmentedSend, ARunTheRouteRefusesLeavesDatagramByDatagram) {
  ASSERT_EQ(std::system("ip link set dev lo mtu 1400"), 0);
  const UdpTransport sender = timed(UdpTransport::bind_v4(kLoopback, 0));
  const UdpTransport receiver = timed(UdpTransport::bind_v4(kLoopback, 0));
  ASSERT_TRUE(receiver.coalesce_receives());
  for (const std::size_t size : {std::size_t{3000}, std::size_t{1000}}) {
    const auto datagrams = run_of(5, size);
    const std::vector<std::span<const std::uint8_t>> spans(datagrams.begin(), datagrams.end());
    ASSERT_TRUE(sender.send_many(receiver.local(), spans).has_value()) << size;
    EXPECT_EQ(receive(receiver, datagrams.size()), datagrams) << size;
  }
  EXPECT_EQ(std::system("ip link set dev lo mtu 65536"), 0);
}

}  // namespace
