// Peers on a host with two interfaces, loopback and d0 (10.9.0.1), where a
// participant announces one address and its datagrams may come from another:
//   - the second stack's publisher, recorded by the bridge, and its
//     subscriber, injected to by trellic-replay, with the multicast route by
//     d0 and by loopback: every sample, status 0;
//   - two of our processes, one of them run as another user whose routes
//     (policy routing by uid) make it announce 127.0.0.1 while the other
//     announces 10.9.0.1, so that each reaches the other from the address it
//     did not announce: the bridge records every frame the replay injects,
//     either process as the other user, in both multicast layouts;
//   - two idle participants of ours, multicast leaving by the interface they
//     do not announce, keep each other for 60 s without losing and learning
//     each other again;
//   - the first stack's publisher recorded, as on a loopback-only host.
// Each group runs as a CTest entry of its own, in a namespace of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "running_bridge.hpp"
#include "test_recording.hpp"
#include "two_interface_host.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_dcps::runtime::DcpsRuntime;
using trellic_dcps::runtime::RuntimeConfig;
using trellic_rtps::wire_types::GuidPrefix;

constexpr std::uint32_t kSamples = 1'000;
constexpr std::uint32_t kSize = 64;
constexpr std::int64_t kFrameIntervalNs = 1'000'000;

// The routes of one case: `ip route` arguments, in order, after the old
// routes of the same destinations are gone.
struct Layout {
  const char* name;
  std::vector<std::vector<std::string>> routes;
};

// The host's routes become the layout's: the multicast and default routes
// of the main table and the other user's table are replaced.
void take_layout(const Layout& layout) {
  ASSERT_TRUE(add_second_interface()) << "cannot add " << kSecondInterface << " (not in a namespace of its own?)";
  for (const char* table : {"main", kOtherUserTable}) {
    for (const char* destination : {"224.0.0.0/4", "default"}) {
      run_ip({"route", "flush", "table", table, "exact", destination});
    }
  }
  for (const auto& route : layout.routes) {
    std::vector<std::string> arguments = {"route", "add"};
    arguments.insert(arguments.end(), route.begin(), route.end());
    ASSERT_TRUE(run_ip(arguments)) << layout.name << ": ip route add failed";
  }
}

std::string layout_name(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// The multicast route by the second interface, or by loopback; no default
// route.
const Layout kMulticastByD0{"multicast_by_d0", {{"224.0.0.0/4", "dev", kSecondInterface}}};
const Layout kMulticastByLo{"multicast_by_lo", {{"224.0.0.0/4", "dev", "lo"}}};

// What the bridge recorded of a peer's 1,000 samples, published all at once.
void expect_every_sample_recorded(const PeerProgram& peer, const std::string& topic) {
  const auto recorded = record_peer(topic, kKeyed.type_name,
                                    {"publish", topic, std::to_string(kSamples), std::to_string(kSize), "10000"},
                                    BridgeStart::kOnceThePeerIsReady, peer);
  ASSERT_EQ(recorded.recording.frames.size(), kSamples) << recorded.bridge.out << recorded.bridge.err;
  for (std::uint32_t seq = 1; seq <= kSamples; ++seq) {
    EXPECT_TRUE(recorded.recording.frames[seq - 1].payload == sample_bytes(seq, kSize)) << "frame of sample " << seq;
  }
}

// 1,000 frames of the peers' pattern, 1 ms apart.
std::vector<PatternFrame> frames() { return paced_samples(0, kSamples, kSize, 0, kFrameIntervalNs); }

// The frames as a recording on the topic, of the peers' keyed type.
std::vector<std::uint8_t> recording_on(const std::string& topic) {
  std::vector<std::uint8_t> bytes;
  append_header(bytes, {{topic, kKeyed.type_name}});
  for (const PatternFrame& frame : frames()) append_frame(bytes, frame);
  return bytes;
}

// The host in the layout of the case.
class LaidOutHost : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override { take_layout(GetParam()); }
};

using SecondPeerOnTwoInterfaces = LaidOutHost;

TEST_P(SecondPeerOnTwoInterfaces, BridgeRecordsEveryPublishedSample) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  expect_every_sample_recorded(second_peer(), std::string("interop/two_interfaces/record/") + GetParam().name);
}

TEST_P(SecondPeerOnTwoInterfaces, SubscriberGetsEveryInjectedFrame) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  const std::string topic = std::string("interop/two_interfaces/inject/") + GetParam().name;
  const std::string out = inject_to_peer(recording_on(topic), {"subscribe", topic, std::to_string(kSamples), "10000"},
                                         second_peer());
  EXPECT_EQ(sample_lines(out), expected_lines(kSamples, kSize)) << out;
}

INSTANTIATE_TEST_SUITE_P(Interop, SecondPeerOnTwoInterfaces, ::testing::Values(kMulticastByD0, kMulticastByLo),
                         layout_name);

using FirstPeerOnTwoInterfaces = LaidOutHost;

// The first stack told to use both interfaces (its tests' configuration
// names loopback alone).
PeerProgram first_peer_on_both_interfaces() {
  PeerProgram peer = first_peer();
  const auto config = std::filesystem::path(TRELLIC_INTEROP_PEER_CONFIG).parent_path() / "two_interfaces.xml";
  peer.env = {"CYCLONEDDS_URI=file://" + config.string()};
  return peer;
}

TEST_P(FirstPeerOnTwoInterfaces, BridgeRecordsEveryPublishedSample) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  expect_every_sample_recorded(first_peer_on_both_interfaces(),
                               std::string("interop/two_interfaces/first/") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Interop, FirstPeerOnTwoInterfaces, ::testing::Values(kMulticastByD0, kMulticastByLo),
                         layout_name);

// Two of our processes: the root user's routes by the main table, the other
// user's by its own table first. The main table's default route by d0 makes
// a participant announce 10.9.0.1; the other table's, by loopback from
// 127.0.0.1, makes it announce 127.0.0.1. Each sends to the other's address
// from that address's own interface, so from the address it did not
// announce. The multicast routes say which of the two sends multicast from
// the address it announced.
const std::vector<std::string> kMainDefault = {"default", "dev", kSecondInterface};
const std::vector<std::string> kOtherUsersDefault = {"default", "dev", "lo", "src", "127.0.0.1", "table", kOtherUserTable};
const Layout kEachMulticastFromItsOwn{"each_multicast_from_its_own",
                                      {kMainDefault,
                                       kOtherUsersDefault,
                                       {"224.0.0.0/4", "dev", kSecondInterface},
                                       {"224.0.0.0/4", "dev", "lo", "src", "127.0.0.1", "table", kOtherUserTable}}};
const Layout kEachMulticastFromTheOther{"each_multicast_from_the_other",
                                        {kMainDefault,
                                         kOtherUsersDefault,
                                         {"224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"},
                                         {"224.0.0.0/4", "dev", kSecondInterface, "table", kOtherUserTable}}};

// The layout, and whether the bridge (else the replay) runs as the other user.
using OursCase = std::tuple<Layout, bool>;

class OursOnTwoInterfaces : public ::testing::TestWithParam<OursCase> {
 protected:
  static void SetUpTestSuite() {
    if (!add_second_interface()) return;
    const std::string user = std::to_string(kOtherUser);
    run_ip({"rule", "add", "uidrange", user + "-" + user, "lookup", kOtherUserTable});
  }
};

TEST_P(OursOnTwoInterfaces, BridgeRecordsEveryFrameTheReplayInjects) {
  if (!other_user_can_run({TRELLIC_REPLAY, TRELLIC_RECORDER_BRIDGE})) {
    GTEST_SKIP() << "cannot run the replay and the bridge as uid " << kOtherUser << " here";
  }
  const auto& [layout, bridge_as_other_user] = GetParam();
  take_layout(layout);
  ScratchDir dir;
  // Both users write and read in it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::string topic = std::string("interop/two_interfaces/ours/") + layout.name;
  const auto recording = dir.path() / "frames.trlcrec";
  write_recording(recording, {{topic, kKeyed.type_name}}, frames());
  const std::vector<std::string> as_root;
  RunningBridge bridge(dir.path(), "bridge", topic, 0, bridge_as_other_user ? as_other_user() : as_root);
  ASSERT_TRUE(bridge.recording()) << "the bridge did not start";
  const auto replay = trellic_testing::run_program(
      with_launcher(bridge_as_other_user ? as_root : as_other_user(),
                    {TRELLIC_REPLAY, "replay", recording.string(), "--inject"}),
      {.timeout = 60s});
  EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
  poll_until([&] { return bridge.seqs_on_file().size() >= kSamples; }, 10s);
  const auto recorded = bridge.finish(kSize);
  ASSERT_TRUE(recorded.ending.has_value()) << "the bridge did not end after SIGINT";
  EXPECT_EQ(recorded.ending->status, 0) << recorded.out << recorded.err;
  EXPECT_EQ(recorded.dropped, 0u) << recorded.out;
  std::vector<std::uint32_t> every;
  for (std::uint32_t seq = 1; seq <= kSamples; ++seq) every.push_back(seq);
  EXPECT_EQ(recorded.seqs, every) << "recorded " << recorded.seqs.size() << " of " << kSamples << "\n"
                                  << recorded.out << recorded.err << replay.out << replay.err;
}

INSTANTIATE_TEST_SUITE_P(Interop, OursOnTwoInterfaces,
                         ::testing::Combine(::testing::Values(kEachMulticastFromItsOwn, kEachMulticastFromTheOther),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<OursCase>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_bridge_as_other_user" : "_replay_as_other_user");
                         });

// Two idle participants of ours in this process, with a lease of 6 s. With
// no default route both announce 10.9.0.1 (d0, which peers elsewhere could
// reach), while the multicast route by loopback sends their announcements
// and liveliness from 127.0.0.1; what they send each other alone comes from
// 10.9.0.1.
const Layout kIdleLayout{"multicast_by_lo", {{"224.0.0.0/4", "dev", "lo", "src", "127.0.0.1"}}};
constexpr auto kIdleFor = 60s;

bool knows(const DcpsRuntime& runtime, const GuidPrefix& participant) {
  for (const auto& known : runtime.discovered_participants()) {
    if (known.data.guid.prefix == participant) return true;
  }
  return false;
}

// Each participant's view of the other, looked at every 10 ms: a loss shows
// as a look that does not find the other, which it learns again only from
// its next announcement or liveliness pulse, seconds apart.
TEST(IdleOnTwoInterfaces, ParticipantsKeepEachOtherForAMinute) {
  take_layout(kIdleLayout);
  RuntimeConfig config;
  config.lease_duration = {6, 0};
  const GuidPrefix first_prefix{{'i', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 1}};
  const GuidPrefix second_prefix{{'i', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 2}};
  auto first = DcpsRuntime::start(0, first_prefix, config);
  ASSERT_TRUE(first.has_value());
  auto second = DcpsRuntime::start(0, second_prefix, config);
  ASSERT_TRUE(second.has_value());
  const auto both_known = [&] { return knows(**first, second_prefix) && knows(**second, first_prefix); };
  ASSERT_TRUE(poll_until(both_known, 10s)) << "the participants did not find each other";

  int first_lost_second = 0;
  int second_lost_first = 0;
  bool first_knew = true;
  bool second_knew = true;
  const auto until = std::chrono::steady_clock::now() + kIdleFor;
  while (std::chrono::steady_clock::now() < until) {
    const bool first_knows = knows(**first, second_prefix);
    const bool second_knows = knows(**second, first_prefix);
    if (first_knew && !first_knows) ++first_lost_second;
    if (second_knew && !second_knows) ++second_lost_first;
    first_knew = first_knows;
    second_knew = second_knows;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(first_lost_second, 0) << "the first participant lost the second " << first_lost_second << " times";
  EXPECT_EQ(second_lost_first, 0) << "the second participant lost the first " << second_lost_first << " times";
}

}  // namespace
}  // namespace trellic_interop
