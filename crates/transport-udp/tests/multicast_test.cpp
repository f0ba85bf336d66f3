// Runs inside a network namespace that holds only loopback, with a route for
// 224.0.0.0/4 on it: group traffic never leaves the host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "trellic/transport-udp/udp_transport.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_rtps::wire_types::Locator;
using trellic_transport_udp::io_error::IoErrorKind;
using trellic_transport_udp::udp_transport::Ipv4Address;
using trellic_transport_udp::udp_transport::UdpTransport;

constexpr Ipv4Address kGroup{239, 255, 0, 1};
constexpr Ipv4Address kAnyInterface{0, 0, 0, 0};
constexpr std::uint16_t kDomainPort = 7400;

UdpTransport joined_receiver() {
  auto joined = UdpTransport::bind_multicast_v4(kGroup, kDomainPort, kAnyInterface);
  if (!joined) throw std::runtime_error("join: " + joined.error().message());
  auto timed = UdpTransport::with_timeout(std::move(*joined), 2s);
  if (!timed) throw std::runtime_error("set time-out: " + timed.error().message());
  return std::move(*timed);
}

TEST(UdpTransportMulticast, TwoReceiversOnOnePortBothGetAGroupDatagram) {
  const UdpTransport first = joined_receiver();
  const UdpTransport second = joined_receiver();
  EXPECT_EQ(first.local(), Locator::udp_v4(kGroup, kDomainPort));

  auto sender = UdpTransport::bind_v4(kAnyInterface, 0);
  ASSERT_TRUE(sender.has_value());
  const std::vector<std::uint8_t> beacon{'R', 'T', 'P', 'S', 2, 5, 0x01, 0xF0};
  ASSERT_TRUE(sender->send(Locator::udp_v4(kGroup, kDomainPort), beacon).has_value());

  for (const UdpTransport* receiver : {&first, &second}) {
    auto received = receiver->recv();
    ASSERT_TRUE(received.has_value()) << received.error().text;
    EXPECT_EQ(received->bytes, beacon);
    EXPECT_EQ(received->source.kind, 1);
    EXPECT_EQ(received->source.port, sender->local().port);
    EXPECT_EQ(received->source, Locator::udp_v4(received->source.ipv4(), sender->local().port));
  }
}

// On a host whose only interface is loopback, group traffic from a socket
// bound to the wildcard names no source (0.0.0.0); sent by the interface of
// 127.0.0.1, it comes from that address. A receiver joined there as well
// gets it once.
TEST(UdpTransportMulticast, GroupTrafficSentByAnInterfaceComesFromItsAddress) {
  const UdpTransport receiver = joined_receiver();
  ASSERT_TRUE(receiver.join_also(kGroup, {127, 0, 0, 1}).has_value());  // the same interface: no error
  const std::vector<std::uint8_t> beacon{'R', 'T', 'P', 'S', 2, 5, 0x01, 0xF0};
  for (const bool by_interface : {false, true}) {
    SCOPED_TRACE(by_interface ? "by the interface of 127.0.0.1" : "as the route picks");
    auto sender = UdpTransport::bind_v4(kAnyInterface, 0);
    ASSERT_TRUE(sender.has_value());
    if (by_interface) ASSERT_TRUE(sender->send_multicast_from({127, 0, 0, 1}).has_value());
    ASSERT_TRUE(sender->send(Locator::udp_v4(kGroup, kDomainPort), beacon).has_value());
    auto received = receiver.recv();
    ASSERT_TRUE(received.has_value()) << received.error().text;
    const Ipv4Address expected = by_interface ? Ipv4Address{127, 0, 0, 1} : kAnyInterface;
    EXPECT_EQ(received->source.ipv4(), expected);
  }
}

TEST(UdpTransportMulticast, PortHeldWithoutReuseFailsAfterFourAttempts) {
  auto holder = UdpTransport::bind_v4(kAnyInterface, 0);
  ASSERT_TRUE(holder.has_value());
  const auto start = std::chrono::steady_clock::now();
  auto joined =
      UdpTransport::bind_multicast_v4(kGroup, static_cast<std::uint16_t>(holder->local().port), kAnyInterface);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(joined.has_value());
  EXPECT_EQ(joined.error().kind, IoErrorKind::AddrInUse);
  // The three pauses between the attempts add up to 1.1 s.
  EXPECT_GE(waited, 1100ms);
}

TEST(UdpTransportMulticast, OtherErrorsEndTheBindAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  // A unicast address is no group to join.
  auto joined = UdpTransport::bind_multicast_v4({127, 0, 0, 1}, kDomainPort, kAnyInterface);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(joined.has_value());
  EXPECT_EQ(joined.error().kind, IoErrorKind::InvalidInput);
  // Retrying would have taken at least 1.1 s.
  EXPECT_LT(waited, 1s);
}

}  // namespace
