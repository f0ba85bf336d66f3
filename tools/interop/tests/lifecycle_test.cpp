// Discovery's lifecycle against the independent peer: a recorder bridge
// started together with a peer publisher records from the first sample on,
// a reliable keep-all peer publisher is not held up by our reader once it
// has left, and a peer we removed while it went on is learnt again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/transport-udp/udp_transport.hpp"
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

// The GUID prefix of the participant whose publication of topic we know.
std::optional<trellic_rtps::wire_types::GuidPrefix> publisher_of(const trellic_dcps::runtime::DcpsRuntime& runtime,
                                                                 const std::string& topic) {
  for (const auto& publication : runtime.discovered_publications()) {
    if (publication.topic_name == topic) return publication.endpoint_guid.prefix;
  }
  return std::nullopt;
}

bool knows(const trellic_dcps::runtime::DcpsRuntime& runtime, const trellic_rtps::wire_types::GuidPrefix& prefix) {
  for (const auto& participant : runtime.discovered_participants()) {
    if (participant.data.guid.prefix == prefix) return true;
  }
  return false;
}

// Takes every sample waiting; returns how many there were.
std::size_t take_waiting(trellic::TrellicReader* reader) {
  std::size_t taken = 0;
  std::uint8_t* data = nullptr;
  std::uint64_t length = 0;
  while (trellic_reader_take(reader, &data, &length) == 0 && data != nullptr) {
    if (length > 0) std::free(data);
    ++taken;
  }
  return taken;
}

// We take a departure of the peer's participant that it did not send, from
// its own host (so it speaks for it), while it goes on publishing: its next
// announcement (every 30 s) brings it back, its publication is learnt again
// and its later samples reach our reader.
TEST(InteropLifecycle, APeerRemovedWhileItGoesOnIsLearntAgainWithItsWriter) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  namespace ids = trellic_discovery::builtin_entity_ids;
  namespace departure = trellic_discovery::departure;
  const std::string topic = "interop/lifecycle/again";
  // 50 s of samples, 20 ms apart.
  PeerProcess peer({"--interval", "20", "publish", topic, "2500", "64", "5000"}, 90s);
  ASSERT_TRUE(peer.wait_ready(5s));
  std::unique_ptr<trellic::TrellicRuntime> ours(trellic_runtime_create(0));
  ASSERT_TRUE(ours);
  trellic::TrellicReader* reader = trellic_reader_create(ours.get(), topic.c_str(), kTypeName, 1);
  ASSERT_NE(reader, nullptr);
  // 2 s of samples: the peer's first quick announcements are over.
  std::size_t before = 0;
  ASSERT_TRUE(poll_until([&] { return (before += take_waiting(reader)) >= 100; }, 10s)) << "no samples at first";
  const auto publisher = publisher_of(*ours->runtime, topic).value();

  auto host = trellic_transport_udp::udp_transport::UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  const auto dispose = departure::departure_datagram(
      publisher, {0x01, 0x10}, std::nullopt, ids::kSpdpReader, ids::kSpdpWriter, 1000,
      departure::kPidParticipantGuid, {publisher, trellic_rtps::wire_types::kEntityIdParticipant});
  // Sent again until it is seen taken: the peer may announce itself again
  // between two looks, and a loaded machine may take a while to look.
  const auto target = ours->runtime->participant_data()->metatraffic_unicast_locator.value();
  ASSERT_TRUE(poll_until(
      [&] {
        (void)host.send(target, dispose.value());
        return poll_until([&] { return !knows(*ours->runtime, publisher); }, 200ms);
      },
      10s))
      << "the departure was not taken";
  ASSERT_TRUE(poll_until([&] { return knows(*ours->runtime, publisher); }, 40s)) << "not found again";
  // Past the short grace in which a departed writer stays matched.
  std::this_thread::sleep_for(500ms);
  (void)take_waiting(reader);
  std::size_t after = 0;
  EXPECT_TRUE(poll_until([&] { return (after += take_waiting(reader)) >= 5; }, 10s))
      << "the peer's writer was not learnt again";
  trellic_reader_destroy(reader);
  ours.reset();
  (void)peer.finish();
}

}  // namespace
}  // namespace trellic_interop
