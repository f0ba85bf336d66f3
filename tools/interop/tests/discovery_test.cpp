// Discovery with the independent peer, both ways: participants (SPDP) and
// endpoints (SEDP).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "trellic/trellic-c/handles.hpp"
#include "peer_process.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr trellic_rtps::wire_types::VendorId kOurVendor{0x01, 0xF0};

bool knows_subscription(trellic_dcps::runtime::DcpsRuntime& runtime, const std::string& topic) {
  for (const auto& subscription : runtime.discovered_subscriptions()) {
    if (subscription.topic_name == topic) return true;
  }
  return false;
}

TEST(PeerDiscovery, EachParticipantListsTheOther) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  // The peer stays 3 s after it listed us, long enough to be counted.
  PeerProcess peer({"list", "8000", "3000"}, 15s);
  ASSERT_TRUE(peer.wait_ready(5s));
  std::unique_ptr<trellic::TrellicRuntime> ours(trellic_runtime_create(0));
  ASSERT_TRUE(ours);

  EXPECT_EQ(trellic_runtime_wait_for_peers(ours.get(), 1, 8000), 0);
  const auto known = ours->runtime->discovered_participants();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_NE(known[0].vendor_id, kOurVendor) << "the participant we count is the peer";

  const auto listed = peer.finish();
  EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("participant " + prefix_hex(ours->runtime->guid_prefix()) + "000001c1\n"));
  // The peer announced its departure as it ended: it is no longer counted,
  // long before its lease would run out.
  EXPECT_TRUE(poll_until([&] { return ours->runtime->discovered_participants().empty(); }, 3s))
      << "the peer's departure was not taken";
}

TEST(PeerDiscovery, EachSideLearnsTheOthersEndpoint) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  // The peer's reader matches our writer once it has our publication, and
  // stays until it has our sample: a peer that ended at the match would
  // announce its departure, and we would forget its subscription at once.
  PeerProcess peer({"subscribe", "interop/sedp", "1", "8000"}, 12s);
  ASSERT_TRUE(peer.wait_ready(5s));
  std::unique_ptr<trellic::TrellicRuntime> ours(trellic_runtime_create(0));
  ASSERT_TRUE(ours);
  std::unique_ptr<trellic::TrellicWriter> writer(trellic_writer_create(ours.get(), "interop/sedp", "InteropSample", 1));
  ASSERT_TRUE(writer);

  EXPECT_TRUE(poll_until([&] { return knows_subscription(*ours->runtime, "interop/sedp"); }, 8s))
      << "the peer's subscription reaches our SEDP cache";
  ASSERT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 8000), 0);
  const auto sample = sample_bytes(1, 16);
  ASSERT_EQ(trellic_writer_write(writer.get(), sample.data(), sample.size()), 0);

  const auto matched = peer.finish();
  EXPECT_EQ(matched.status, 0) << matched.out << matched.err;
  EXPECT_THAT(matched.out, HasSubstr("matched"));
}

// With more than one of our participants in the domain the peer sends the
// announcement of an endpoint it creates later, and the heartbeats for it,
// to the metatraffic multicast locator that our participants announce: the
// SPDP port.
TEST(PeerDiscovery, LearnsAnEndpointThatThePeerAnnouncesByMulticast) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  PeerProcess peer({"--delay", "1000", "subscribe", "interop/late", "0", "8000"}, 12s);
  ASSERT_TRUE(peer.wait_ready(5s));
  std::unique_ptr<trellic::TrellicRuntime> first(trellic_runtime_create(0));
  std::unique_ptr<trellic::TrellicRuntime> second(trellic_runtime_create(0));
  ASSERT_TRUE(first && second);

  EXPECT_TRUE(poll_until(
      [&] {
        return knows_subscription(*first->runtime, "interop/late") &&
               knows_subscription(*second->runtime, "interop/late");
      },
      8s))
      << "both of our participants learn the peer's late subscription";
  // Ends the peer at once: its reader matches this writer.
  std::unique_ptr<trellic::TrellicWriter> writer(trellic_writer_create(first.get(), "interop/late", "InteropSample", 1));
  ASSERT_TRUE(writer);
  const auto matched = peer.finish();
  EXPECT_EQ(matched.status, 0) << matched.out << matched.err;
}

}  // namespace
}  // namespace trellic_interop
