#include "trellic/transport-udp/route_datagram_size.hpp"

#include <gtest/gtest.h>

#include <vector>

using trellic_rtps::wire_types::Locator;
using trellic_transport_udp::route::datagram_size_for_mtu;
using trellic_transport_udp::route::largest_datagram_to;

TEST(RouteDatagramSize, FollowsTheRouteMtu) {
  EXPECT_EQ(datagram_size_for_mtu(1500), 1472u);
  EXPECT_EQ(datagram_size_for_mtu(65536), 65507u);  // loopback: capped at the largest UDP payload
  EXPECT_EQ(datagram_size_for_mtu(28), 0u);
  EXPECT_EQ(datagram_size_for_mtu(-1), 0u);
  // The loopback route carries the largest datagram, asked twice (remembered).
  const std::vector<Locator> loopback{Locator::udp_v4({127, 0, 0, 1}, 7410)};
  EXPECT_EQ(largest_datagram_to(loopback), 65507u);
  EXPECT_EQ(largest_datagram_to(loopback), 65507u);
  // No UDPv4 locator: unknown.
  Locator v6 = loopback.front();
  v6.kind = 2;
  EXPECT_EQ(largest_datagram_to(std::vector<Locator>{v6}), 0u);
  EXPECT_EQ(largest_datagram_to(std::vector<Locator>{}), 0u);
}
