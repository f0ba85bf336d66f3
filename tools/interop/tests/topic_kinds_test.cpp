// What the independent peer publishes and subscribes on keyed and keyless
// topics, reliably and best effort, in either data representation: the
// recorder bridge records every sample once, in order, with its encoding,
// and trellic-replay's injection reaches every reader with values intact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "trellic/trellic-c/handles.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "traffic_capture.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder::format::EncapsulationId;

// The first peer's type with eight-byte members.
constexpr PeerType kWide{"wide", "WideSample"};

struct PublisherCase {
  const char* name;
  PeerType type;
  bool reliable;
};

class BridgeRecordsPeerPublisher : public ::testing::TestWithParam<PublisherCase> {};

TEST_P(BridgeRecordsPeerPublisher, EverySampleOnceInOrderWithItsPayload) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const PublisherCase& c = GetParam();
  constexpr std::uint32_t kCount = 50;
  constexpr std::uint32_t kSize = 101;
  const std::string topic = std::string("interop/kinds/record/") + c.name;
  std::vector<std::string> args = {"--type", c.type.option, "publish", topic, std::to_string(kCount),
                                   std::to_string(kSize), "10000"};
  if (!c.reliable) args.push_back("best-effort");
  const auto recorded = record_peer(topic, c.type.type_name, std::move(args));
  const auto& frames = recorded.recording.frames;
  std::string numbers;
  for (const auto& frame : frames) numbers += " " + std::to_string(sample_seq(frame.payload));
  const std::string said = "recorded" + numbers + "; the bridge said " + recorded.bridge.out + recorded.bridge.err;
  // A best-effort writer's samples that reach the bridge before it has
  // learnt of the writer are never repaired (a loaded machine may learn of
  // it after the peer's first writes): only those may be missing, and the
  // bridge must have counted them as lost, with status 1.
  const std::uint32_t first = !c.reliable && !frames.empty() ? sample_seq(frames.front().payload) : 1;
  if (first > 1) {
    std::smatch refused;
    ASSERT_TRUE(std::regex_search(recorded.bridge.err, refused,
                                  std::regex("recorder-bridge: (\\d+) samples refused as from a writer their reader "
                                             "did not know were never repaired, lost")))
        << said;
    EXPECT_GE(std::stoull(refused[1].str()), first - 1) << said;
    EXPECT_EQ(recorded.bridge.status, 1) << said;
  } else {
    EXPECT_EQ(recorded.bridge.status, 0) << said;
  }
  ASSERT_EQ(frames.size(), kCount - (first - 1)) << said;
  for (std::uint32_t seq = first; seq <= kCount; ++seq) {
    const auto& frame = frames[seq - first];
    EXPECT_TRUE(frame.payload == sample_bytes(seq, kSize)) << "frame of sample " << seq << " holds other bytes";
    EXPECT_EQ(frame.encapsulation, (EncapsulationId{0x00, 0x01})) << "frame of sample " << seq;
  }
}

INSTANTIATE_TEST_SUITE_P(Interop, BridgeRecordsPeerPublisher,
                         ::testing::Values(PublisherCase{"keyed_reliable", kKeyed, true},
                                           PublisherCase{"keyless_reliable", kKeyless, true},
                                           PublisherCase{"keyed_best_effort", kKeyed, false},
                                           PublisherCase{"keyless_best_effort", kKeyless, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SubscriberCase {
  const char* name;
  PeerType type;
  bool reliable;
};

class PeerSubscriberReceivesInjection : public ::testing::TestWithParam<SubscriberCase> {};

// Twenty frames with one timestamp, then ten spaced ones: injection writes
// the burst right after its writer has matched the peer's reader, and the
// peer must already know the writer then.
TEST_P(PeerSubscriberReceivesInjection, EveryFrameABurstIncluded) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const SubscriberCase& c = GetParam();
  constexpr std::uint32_t kBurst = 20;
  constexpr std::uint32_t kCount = 30;
  constexpr std::uint32_t kSize = 64;
  const std::string topic = std::string("interop/kinds/inject/") + c.name;
  trellic_recorder::format::Header header;
  header.participants = {{.name = "interop", .guid = {}}};
  header.topics = {{.name = topic, .type_name = c.type.type_name}};
  std::vector<std::uint8_t> recording;
  header.write(recording);
  for (std::uint32_t seq = 1; seq <= kCount; ++seq) {
    const std::int64_t timestamp = seq <= kBurst ? 0 : std::int64_t{seq - kBurst} * 50'000'000;
    trellic_recorder::format::Frame{.timestamp = timestamp, .encapsulation = {0x00, 0x01},
                                    .payload = sample_bytes(seq, kSize)}
        .write(recording);
  }
  std::vector<std::string> args = {"--type", c.type.option, "subscribe", topic, std::to_string(kCount), "10000"};
  if (!c.reliable) args.push_back("best-effort");
  EXPECT_EQ(sample_lines(inject_to_peer(recording, std::move(args))), expected_lines(kCount, kSize));
}

INSTANTIATE_TEST_SUITE_P(Interop, PeerSubscriberReceivesInjection,
                         ::testing::Values(SubscriberCase{"keyed_reliable", kKeyed, true},
                                           SubscriberCase{"keyless_reliable", kKeyless, true},
                                           SubscriberCase{"keyed_best_effort", kKeyed, false},
                                           SubscriberCase{"keyless_best_effort", kKeyless, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RepresentationCase {
  const char* name;
  const char* representation;  // the peer's --representation
  EncapsulationId encapsulation;
  std::size_t payload_size;
};

class WideSamplesRoundTrip : public ::testing::TestWithParam<RepresentationCase> {};

// XCDR1 pads the eight-byte members to eight, XCDR2 to four: recorded and
// injected back, the samples decode only if their encoding travelled with
// them.
TEST_P(WideSamplesRoundTrip, RecordedAndInjectedWithValuesIntact) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const RepresentationCase& c = GetParam();
  constexpr std::uint32_t kCount = 10;
  const std::string topic = std::string("interop/kinds/wide/") + c.name;
  const auto recording = record_peer(topic, kWide.type_name,
                                     {"--type", kWide.option, "--representation", c.representation, "publish", topic,
                                      std::to_string(kCount), "0", "10000"})
                             .recording;
  ASSERT_EQ(recording.frames.size(), kCount);
  for (const auto& frame : recording.frames) {
    EXPECT_EQ(frame.encapsulation, c.encapsulation);
    EXPECT_EQ(frame.payload.size(), c.payload_size);
  }
  std::vector<std::uint8_t> bytes;
  recording.header.write(bytes);
  for (const auto& frame : recording.frames) frame.write(bytes);
  EXPECT_EQ(sample_lines(inject_to_peer(bytes, {"--type", kWide.option, "--representation", c.representation,
                                                "subscribe", topic, std::to_string(kCount), "10000"})),
            expected_lines(kCount, 0));
}

INSTANTIATE_TEST_SUITE_P(Interop, WideSamplesRoundTrip,
                         ::testing::Values(RepresentationCase{"xcdr1", "1", {0x00, 0x01}, 24},
                                           RepresentationCase{"xcdr2", "2", {0x00, 0x07}, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReaderRelease {
  void operator()(trellic::TrellicReader* reader) const { trellic_reader_destroy(reader); }
};

// The announcements of a reader's grown members (keyless, best effort, with
// their related entity) and their traffic decode cleanly.
TEST(TopicKindsDissection, GrownMembersAndTheirTrafficDecodeCleanly) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  if (!dissector_available()) GTEST_SKIP() << kDissectorMissing;
  ScratchDir dir;
  const auto file = dir.path() / "kinds.pcapng";
  TrafficCapture capture(file);
  ASSERT_TRUE(capture.running()) << "the capture program did not start";
  constexpr std::uint32_t kCount = 10;
  const std::string topic = "interop/kinds/capture";
  {
    PeerProcess peer({"--type", kKeyless.option, "publish", topic, std::to_string(kCount), "64", "8000",
                      "best-effort"},
                     12s);
    ASSERT_TRUE(peer.wait_ready(5s));
    std::unique_ptr<trellic::TrellicRuntime> ours(trellic_runtime_create(0));
    ASSERT_TRUE(ours);
    std::unique_ptr<trellic::TrellicReader, ReaderRelease> reader(
        trellic_reader_create(ours.get(), topic.c_str(), kKeyless.type_name, TRELLIC_RELIABLE_AND_BEST_EFFORT));
    ASSERT_TRUE(reader);
    std::uint32_t taken = 0;
    poll_until(
        [&] {
          std::uint8_t* data = nullptr;
          std::uint64_t length = 0;
          std::uint16_t encapsulation = 0;
          while (trellic_reader_take_encapsulated(reader.get(), &data, &length, &encapsulation) == 0 &&
                 data != nullptr) {
            if (length > 0) std::free(data);
            ++taken;
          }
          return taken == kCount;
        },
        8s);
    EXPECT_EQ(taken, kCount);
    EXPECT_EQ(peer.finish().status, 0);
  }
  capture.stop();
  bool announced = false;
  for (const auto& frame : expect_ours_clean(file)) {
    if (frame.vendor_id != kOurVendor) continue;
    announced = announced || std::count(frame.submessages.begin(), frame.submessages.end(), "DATA(r)") > 0;
  }
  EXPECT_TRUE(announced) << "no subscription of ours in the capture";
}

}  // namespace
}  // namespace trellic_interop
