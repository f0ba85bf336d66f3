// Discovery's lifecycle against the independent peer: a recorder bridge
// started together with a peer publisher records from the first sample on,
// and a reliable keep-all peer publisher is not held up by our reader once
// it has left.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "trellic/trellic-c/handles.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kTypeName = "InteropSample";

// The peer gives up when no reader matches within 3 s: well under the 5 s
// between our regular beacons, so only prompt first contact lets it publish.
TEST(InteropLifecycle, BridgeStartedTogetherWithAPeerPublisherRecordsFromItsFirstSample) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  constexpr std::uint32_t kCount = 50;
  const std::string topic = "interop/lifecycle/together";
  const auto recorded = record_peer(topic, kTypeName, {"publish", topic, std::to_string(kCount), "64", "3000"},
                                    BridgeStart::kTogetherWithThePeer);
  const auto& recording = recorded.recording;
  ASSERT_EQ(recording.frames.size(), kCount) << recorded.bridge.out;
  for (std::uint32_t seq = 1; seq <= kCount; ++seq) {
    EXPECT_TRUE(recording.frames[seq - 1].payload == sample_bytes(seq, 64)) << "frame of sample " << seq;
  }
}

// Our reader leaves as soon as it matched, while the peer writes 4,000
// samples of 8 KiB reliably with keep-all history. Leaving announces the
// departure, so the peer stops waiting for our acknowledgements at once
// instead of after our 20 s lease: it ends with every remaining reader (none)
// acknowledged within its 6 s.
TEST(InteropLifecycle, AKeepAllPeerPublisherIsNotHeldUpByOurReaderAfterItLeft) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const std::string topic = "interop/lifecycle/leaving";
  PeerProcess peer({"publish", topic, "4000", "8192", "6000"}, 15s);
  ASSERT_TRUE(peer.wait_ready(5s));
  trellic::TrellicRuntime* ours = trellic_runtime_create(0);
  ASSERT_NE(ours, nullptr);
  trellic::TrellicReader* reader = trellic_reader_create(ours, topic.c_str(), kTypeName, 1);
  ASSERT_NE(reader, nullptr);
  const bool matched = peer.wait_matched(5s);
  trellic_reader_destroy(reader);
  trellic_runtime_destroy(ours);
  ASSERT_TRUE(matched);

  const auto published = peer.finish();
  EXPECT_EQ(published.status, 0) << published.out << published.err;
  EXPECT_THAT(published.out, HasSubstr("acked"));
  EXPECT_THAT(published.out, ::testing::Not(HasSubstr("not acked")));
}

}  // namespace
}  // namespace trellic_interop
