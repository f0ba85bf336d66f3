#include "receive/lease_renewals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using namespace std::chrono_literals;
using trellic_dcps::runtime::kLeaseRenewalInterval;
using trellic_dcps::runtime::LeaseRenewals;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;

const GuidPrefix kPeer{{0xD0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
const int kRuntime = 0;

// One turn per sending address, whatever its port: a peer's sockets share
// it, and a stranger sending from ever new ports takes one turn of its own,
// never the peer's.
TEST(LeaseRenewals, EachAddressTakesOneTurnWhateverPortItSendsFrom) {
  LeaseRenewals renewals;
  const RuntimeTime start(1s);
  EXPECT_TRUE(renewals.due(&kRuntime, kPeer, Locator::udp_v4({127, 0, 0, 1}, 7410), start));
  EXPECT_FALSE(renewals.due(&kRuntime, kPeer, Locator::udp_v4({127, 0, 0, 1}, 40000), start + 1ms));
  EXPECT_TRUE(renewals.due(&kRuntime, kPeer, Locator::udp_v4({127, 0, 0, 3}, 1), start + 2ms));
  for (std::uint32_t port = 2; port <= 40; ++port) {
    EXPECT_FALSE(renewals.due(&kRuntime, kPeer, Locator::udp_v4({127, 0, 0, 3}, port), start + 3ms)) << port;
  }
  // The peer's turn is still remembered, and comes again after the interval.
  EXPECT_FALSE(renewals.due(&kRuntime, kPeer, Locator::udp_v4({127, 0, 0, 1}, 7411), start + 4ms));
  EXPECT_TRUE(renewals.due(&kRuntime, kPeer, Locator::udp_v4({127, 0, 0, 1}, 7410), start + kLeaseRenewalInterval));
}

}  // namespace
