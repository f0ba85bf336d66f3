// trellic-replay --inject of 1,000 frames at 100 a second into the recorder
// bridge, while a forger on 127.0.0.3 (the replay's participant announced
// 127.0.0.1) speaks in the replay's name once the bridge has recorded 100
// frames: a HEARTBEAT whose first = last lies 300 ahead, one past the stream
// (1,300), a GAP over 100 numbers just ahead, four HEARTBEATs each 2^20 - 2
// beyond the one before, the writer's departure (SEDP) and its participant's
// (SPDP). None of them costs a frame: 1,000 frames in order, dropped=0,
// status 0. Beside them the same HEARTBEATs and GAP from the writer's own
// address (another port) skip and are counted exactly, and a writer that
// leaves with samples the bridge never got counts them, and records what the
// bridge held behind them.
//
// Then forged ACKNACKs from 127.0.0.3 in the name of a killed bridge's
// reader, one more sample every 0.9 s, sent every 200 ms, beside a live
// bridge: the live bridge's stream keeps the pace it has without them (no
// stalls), the replay gives the killed reader up within its usual wait, and
// the killed participant is forgotten when its lease ends.
//
// Then the doors of a forger with no address of its own (multicast from a
// socket bound to nothing, a limited broadcast from a second host whose link
// holds no address), floods across the bridge's meeting with the writer, and
// a participant of the forger's own speaking for another's endpoints: every
// stream whole. Beside them a writer killed and started again, and one that
// sends from an address it never announced, are recorded whole.
//
// The test learns GUIDs and locators as a forger would, from a participant
// of its own on the domain. Every stream of a group runs at once on a domain
// of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/recorder-bridge/testing/forged_datagrams.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "running_bridge.hpp"
#include "test_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using trellic_dcps::runtime::DcpsRuntime;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;
using ParticipantData = trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using PublicationData = trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_testing::ProgramResult;
namespace forge = trellic_recorder_bridge::testing;

constexpr const char* kTopic = "interop/forged";
constexpr const char* kStranger = "127.0.0.3";
// The replay's participant announces this address; a socket of the test's
// own sends from it, at another port than the replay's.
constexpr const char* kWritersAddress = "127.0.0.1";

constexpr std::uint32_t kFrames = 1'000;
constexpr std::uint32_t kSize = 16;
constexpr std::int64_t kIntervalNs = 10'000'000;  // 100 frames a second
// Frames on the bridge's file when the forgery goes out, and how far ahead
// of them the GAP starts: at 100 frames a second the bridge is a second from
// the GAP's first number, so the GAP skips numbers not yet received. The
// file lags what the bridge received, and a loaded machine may delay the
// forgery, so the bridge may have received the GAP's first numbers already.
constexpr std::uint32_t kForgedAfter = 100;
constexpr std::uint32_t kGapLead = 100;
constexpr std::uint32_t kGapLength = 100;
constexpr std::uint32_t kHeartbeatAhead = 300;
constexpr std::uint32_t kPastTheStream = 1'300;

// A participant of the test's own on a domain: what it learns from the
// others' announcements is what a forger there learns.
class Observer {
 public:
  explicit Observer(int domain) {
    const GuidPrefix prefix{{'o', 'b', 's', 'e', 'r', 'v', 'e', 'r', 0, 0, 0, static_cast<std::uint8_t>(domain)}};
    auto started =
        DcpsRuntime::start(static_cast<std::uint32_t>(domain), prefix, trellic_dcps::runtime::RuntimeConfig{});
    if (started) runtime_ = *started;
  }
  ~Observer() {
    if (runtime_) runtime_->shutdown();
  }

  // The writers or readers of the topic it has learnt of.
  std::vector<Guid> writers() const {
    std::vector<Guid> found;
    if (!runtime_) return found;
    for (const auto& publication : runtime_->discovered_publications()) {
      if (publication.topic_name == kTopic) found.push_back(publication.endpoint_guid);
    }
    return found;
  }
  std::vector<Guid> readers() const {
    std::vector<Guid> found;
    if (!runtime_) return found;
    for (const auto& subscription : runtime_->discovered_subscriptions()) {
      if (subscription.topic_name == kTopic) found.push_back(subscription.endpoint_guid);
    }
    return found;
  }

  // Whether it still knows the participant: until its lease ends or it
  // leaves.
  bool knows(const GuidPrefix& participant) const {
    if (!runtime_) return false;
    for (const auto& known : runtime_->discovered_participants()) {
      if (known.data.guid.prefix == participant) return true;
    }
    return false;
  }

  // How many participants it knows.
  std::size_t participants() const { return runtime_ ? runtime_->discovered_participants().size() : 0; }

  // The ports it takes unicast traffic at itself.
  std::set<std::uint16_t> own_ports() const {
    if (!runtime_) return {};
    const auto bound = runtime_->bound_locators();
    return {static_cast<std::uint16_t>(bound.metatraffic_unicast.port),
            static_cast<std::uint16_t>(bound.user_unicast.port)};
  }

  // The ports of the unicast locators, metatraffic and user, that the
  // participant announced; with besides set, those of every participant but
  // that one.
  std::set<std::uint16_t> unicast_ports(const GuidPrefix& participant, bool besides = false) const {
    std::set<std::uint16_t> ports;
    if (!runtime_) return ports;
    for (const auto& known : runtime_->discovered_participants()) {
      if ((known.data.guid.prefix == participant) == besides) continue;
      for (const auto& locator : {known.data.metatraffic_unicast_locator, known.data.default_unicast_locator}) {
        if (locator) ports.insert(static_cast<std::uint16_t>(locator->port));
      }
    }
    return ports;
  }

  // What the participant announced, and what the writer's publication
  // announced, as received.
  std::optional<ParticipantData> participant(const GuidPrefix& prefix) const {
    if (!runtime_) return std::nullopt;
    for (const auto& known : runtime_->discovered_participants()) {
      if (known.data.guid.prefix == prefix) return known.data;
    }
    return std::nullopt;
  }
  std::optional<PublicationData> publication(const Guid& writer) const {
    if (!runtime_) return std::nullopt;
    for (const auto& publication : runtime_->discovered_publications()) {
      if (publication.endpoint_guid == writer) return publication;
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<DcpsRuntime> runtime_;
};

// The domain's SPDP multicast port; the user multicast port follows it.
std::uint16_t domain_port(int domain) { return static_cast<std::uint16_t>(7400 + 250 * domain); }

std::future<ProgramResult> start_replay(const std::filesystem::path& recording, int domain) {
  return std::async(std::launch::async, [recording, domain] {
    return trellic_testing::run_program(
        {TRELLIC_REPLAY, "replay", recording.string(), "--inject", "--inject-domain", std::to_string(domain)},
        {.timeout = 90s});
  });
}

// Sends from the address to the ports on 127.0.0.1.
void send_from(const char* from, const std::set<std::uint16_t>& ports, const std::vector<std::uint8_t>& datagram) {
  EXPECT_TRUE(forge::send_from(from, ports, datagram)) << "cannot send from " << from;
}

// What the forger knows when it acts.
struct Target {
  Guid writer;                           // the replay's
  std::set<std::uint16_t> bridge_ports;  // of the bridge's unicast locators
  std::uint16_t domain_port = 0;         // the domain's SPDP multicast port
  std::uint32_t recorded = 0;            // frames on the bridge's file
  ParticipantData writers_participant;   // as announced
  PublicationData publication;           // the writer's, as announced
  // Frames on the bridge's file at the time asked; set while the forgery
  // runs.
  std::function<std::uint32_t()> recorded_now;
};
// Sends its datagrams, once.
using Forgery = std::function<void(const Target&)>;

// A way from the forger to the bridge: how a datagram goes out.
using Door = std::function<void(const Target&, const std::vector<std::uint8_t>&)>;

// By unicast to the bridge's ports, from the address.
Door unicast_from(const char* from) {
  return [from](const Target& target, const std::vector<std::uint8_t>& datagram) {
    send_from(from, target.bridge_ports, datagram);
  };
}

// To the domain's multicast ports (metatraffic and user) from a socket bound
// to nothing: on this loopback-only host, from 0.0.0.0.
void by_unbound_multicast(const Target& target, const std::vector<std::uint8_t>& datagram) {
  const std::set<std::uint16_t> ports{target.domain_port, static_cast<std::uint16_t>(target.domain_port + 1)};
  EXPECT_TRUE(forge::send_multicast_unbound(ports, datagram));
}

// A limited broadcast to the bridge's ports from a second host whose end of
// the link holds no address: from 0.0.0.0. Made once for the suite.
std::unique_ptr<forge::AddresslessHost>& addressless_host() {
  static std::unique_ptr<forge::AddresslessHost> host;
  return host;
}
void by_addressless_broadcast(const Target& target, const std::vector<std::uint8_t>& datagram) {
  ASSERT_TRUE(addressless_host()) << "no second host";
  EXPECT_TRUE(addressless_host()->broadcast(target.bridge_ports, datagram));
}

struct StreamRun {
  std::string name;
  std::optional<Target> target;  // set once the forgery went out
  std::string unmet;             // what the forger still lacked when it gave up waiting
  ProgramResult replay;
  RunningBridge::Result bridge;
};

// The bridge recording the stream on a domain of its own, the forgery sent
// once it has kForgedAfter frames. The bridge is ended once it has
// accounted for numbers samples (recorded or dropped), or 10 s after the
// replay if it never does.
StreamRun stream_with(const std::string& name, int domain, const std::filesystem::path& recording, std::uint32_t size,
                      std::uint64_t numbers, const Forgery& forgery) {
  StreamRun run{.name = name};
  Observer observer(domain);
  RunningBridge bridge(recording.parent_path(), "bridge-" + std::to_string(domain), kTopic, domain);
  if (!bridge.recording()) return run;
  auto replay = start_replay(recording, domain);
  Target target{.domain_port = domain_port(domain)};
  const bool mid_stream = poll_until(
      [&] {
        target.recorded = static_cast<std::uint32_t>(bridge.seqs_on_file().size());
        const auto writers = observer.writers();
        if (target.recorded < kForgedAfter || writers.size() != 1) return false;
        target.writer = writers.front();
        const auto readers = observer.readers();
        if (readers.size() != 1) return false;
        target.bridge_ports = observer.unicast_ports(readers.front().prefix);
        target.writers_participant = observer.participant(target.writer.prefix).value_or(ParticipantData{});
        target.publication = observer.publication(target.writer).value_or(PublicationData{});
        return !target.bridge_ports.empty();
      },
      30s);
  if (!mid_stream) {
    run.unmet = "frames on file " + std::to_string(target.recorded) + ", participants known " +
                std::to_string(observer.participants()) + ", writers known " +
                std::to_string(observer.writers().size()) + ", readers known " +
                std::to_string(observer.readers().size()) + ", the bridge's ports known " +
                std::to_string(target.bridge_ports.size());
  }
  if (mid_stream) {
    target.recorded_now = [&] { return static_cast<std::uint32_t>(bridge.seqs_on_file().size()); };
    forgery(target);
    target.recorded_now = nullptr;
    run.target = target;
  }
  run.replay = replay.get();
  bridge.accounted_for(numbers, 10s);
  run.bridge = bridge.finish(size);
  return run;
}

// The recording as runs of consecutive numbers, first and last of each.
std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_of(const std::vector<std::uint32_t>& seqs) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const std::uint32_t seq : seqs) {
    if (!runs.empty() && runs.back().second + 1 == seq) {
      runs.back().second = seq;
    } else {
      runs.emplace_back(seq, seq);
    }
  }
  return runs;
}

std::string describe(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs) {
  std::string text;
  for (const auto& [first, last] : runs) text += " " + std::to_string(first) + ".." + std::to_string(last);
  return text.empty() ? " nothing" : text;
}

// The bridge's summary, standard error and status for a recording of
// frames that lost dropped samples.
void expect_bridge_said(const StreamRun& run, std::size_t frames, std::uint64_t dropped) {
  ASSERT_TRUE(run.bridge.ending.has_value()) << run.name << ": the bridge did not end after SIGINT";
  EXPECT_EQ(run.bridge.ending->status, dropped == 0 ? 0 : 1) << run.name << ": " << run.bridge.out;
  EXPECT_NE(run.bridge.out.find("samples=" + std::to_string(frames) + " dropped=" + std::to_string(dropped) + " "),
            std::string::npos)
      << run.name << ": " << run.bridge.out << run.bridge.err;
  EXPECT_EQ(run.bridge.err.find("samples dropped, the recording is incomplete") != std::string::npos, dropped != 0)
      << run.name << ": " << run.bridge.err;
}

// Every sample recorded once in order, nothing dropped, and the replay got
// every frame acknowledged.
void expect_every_frame(const StreamRun& run) {
  ASSERT_TRUE(run.target.has_value()) << run.name << ": the forger never acted (" << run.unmet
                                      << "); the bridge recorded" << describe(runs_of(run.bridge.seqs)) << " and said "
                                      << run.bridge.out << run.bridge.err;
  EXPECT_EQ(runs_of(run.bridge.seqs), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, kFrames}}))
      << run.name << ": recorded" << describe(runs_of(run.bridge.seqs)) << "; the bridge said " << run.bridge.err;
  expect_bridge_said(run, run.bridge.seqs.size(), 0);
  EXPECT_EQ(run.replay.status, 0) << run.name << ": " << run.replay.err;
}

// A HEARTBEAT whose first = last is number, through the door.
Forgery heartbeat_at(Door door, std::function<std::uint32_t(const Target&)> number) {
  return [door, number](const Target& target) {
    const auto at = number(target);
    door(target, forge::forged_heartbeat(target.writer.prefix, target.writer.entity_id, 1000, at, at));
  };
}
std::uint32_t ahead_within(const Target& target) { return target.recorded + kHeartbeatAhead; }
std::uint32_t past_the_stream(const Target&) { return kPastTheStream; }

// A GAP over kGapLength numbers kGapLead ahead, through the door.
Forgery gap_ahead(Door door) {
  return [door](const Target& target) {
    const std::uint32_t first = target.recorded + kGapLead;
    door(target, forge::forged_gap(target.writer.prefix, target.writer.entity_id, first, first + kGapLength));
  };
}

// Four HEARTBEATs, each first = last 2^20 - 2 beyond the one before: each
// within a far skip of the last one's claim.
Forgery chained_far_heartbeats(Door door) {
  return [door](const Target& target) {
    constexpr std::int64_t kStep = trellic_rtps::reliable_reader::kFarSkip - 2;
    for (std::uint32_t i = 1; i <= 4; ++i) {
      const std::int64_t at = target.recorded + i * kStep;
      door(target, forge::forged_heartbeat(target.writer.prefix, target.writer.entity_id, 1000 + i, at, at));
      std::this_thread::sleep_for(20ms);
    }
  };
}

// The writer's departure, the next announcement of its participant's SEDP
// publications writer (the first announced the writer).
Forgery writer_departure(Door door) {
  return [door](const Target& target) { door(target, forge::forged_writer_departure(target.writer, 2)); };
}

Forgery participant_departure(Door door) {
  return [door](const Target& target) { door(target, forge::forged_participant_departure(target.writer.prefix)); };
}

// Every stream at once, once for the suite; each test checks its own.
class ForgedStream : public ::testing::Test {
 protected:
  enum class Case {
    kStrangersHeartbeatAhead,
    kStrangersHeartbeatPastTheStream,
    kStrangersGap,
    kStrangersChainedFarHeartbeats,
    kStrangersWriterDeparture,
    kStrangersParticipantDeparture,
    kOwnHeartbeatAhead,
    kOwnHeartbeatPastTheStream,
    kOwnGap,
    kWriterLeavesWithUnrepairedSamples,
  };

  // The samples that every datagram carrying them loses on input, repairs
  // included, in the stream of the writer that leaves: their size tells
  // them from those of every other stream.
  static constexpr std::uint32_t kLeavingSize = 20;
  static constexpr std::uint32_t kFirstLost = 601;
  static constexpr std::uint32_t kLastLost = 610;

  static std::vector<std::vector<std::string>> loss_rules() {
    std::vector<std::vector<std::string>> rules;
    for (std::uint32_t seq = kFirstLost; seq <= kLastLost; ++seq) rules.push_back(dropping_sample(seq, kLeavingSize));
    return rules;
  }

  static void SetUpTestSuite() {
    dir_ = std::make_unique<ScratchDir>();
    const auto recording = dir_->path() / "frames.trlcrec";
    write_recording(recording, {{kTopic, kKeyed.type_name}}, paced_samples(0, kFrames, kSize, 0, kIntervalNs));
    const auto leaving = dir_->path() / "leaving.trlcrec";
    write_recording(leaving, {{kTopic, kKeyed.type_name}}, paced_samples(0, kFrames, kLeavingSize, 0, kIntervalNs));
    for (auto rule : loss_rules()) {
      rule.insert(rule.begin(), "-A");
      losses_ruled_ = run_iptables(rule);
      if (!losses_ruled_) break;
    }

    struct Planned {
      Case kind;
      const char* name;
      Forgery forgery;
    };
    const std::vector<Planned> forgeries{
        {Case::kStrangersHeartbeatAhead, "a stranger's HEARTBEAT 300 ahead",
         heartbeat_at(unicast_from(kStranger), ahead_within)},
        {Case::kStrangersHeartbeatPastTheStream, "a stranger's HEARTBEAT past the stream",
         heartbeat_at(unicast_from(kStranger), past_the_stream)},
        {Case::kStrangersGap, "a stranger's GAP", gap_ahead(unicast_from(kStranger))},
        {Case::kStrangersChainedFarHeartbeats, "a stranger's chained far HEARTBEATs",
         chained_far_heartbeats(unicast_from(kStranger))},
        {Case::kStrangersWriterDeparture, "a stranger's SEDP dispose of the writer",
         writer_departure(unicast_from(kStranger))},
        {Case::kStrangersParticipantDeparture, "a stranger's SPDP dispose of the participant",
         participant_departure(unicast_from(kStranger))},
        {Case::kOwnHeartbeatAhead, "the writer's HEARTBEAT 300 ahead",
         heartbeat_at(unicast_from(kWritersAddress), ahead_within)},
        {Case::kOwnHeartbeatPastTheStream, "the writer's HEARTBEAT past the stream",
         heartbeat_at(unicast_from(kWritersAddress), past_the_stream)},
        {Case::kOwnGap, "the writer's GAP", gap_ahead(unicast_from(kWritersAddress))},
    };
    std::vector<Case> kinds;
    std::vector<std::function<StreamRun()>> runs;
    int domain = 1;
    for (const auto& [kind, name, forgery] : forgeries) {
      const std::uint64_t numbers = kind == Case::kOwnHeartbeatPastTheStream ? kPastTheStream - 1 : kFrames;
      kinds.push_back(kind);
      runs.emplace_back([=, d = domain++] { return stream_with(name, d, recording, kSize, numbers, forgery); });
    }
    if (losses_ruled_) {
      kinds.push_back(Case::kWriterLeavesWithUnrepairedSamples);
      runs.emplace_back([=, d = domain++] {
        return stream_with("a writer that leaves samples unrepaired", d, leaving, kLeavingSize, kFrames,
                           [](const Target&) {});
      });
    }
    std::vector<StreamRun> results = at_once(runs);
    for (std::size_t i = 0; i < results.size(); ++i) {
      const StreamRun& run = results[i];
      std::printf("%s: %zu frames, dropped=%llu, bridge status %d, replay status %d\n", run.name.c_str(),
                  run.bridge.seqs.size(), static_cast<unsigned long long>(run.bridge.dropped),
                  run.bridge.ending ? run.bridge.ending->status : -1, run.replay.status);
      runs_[kinds[i]] = std::move(results[i]);
    }
    if (losses_ruled_) {
      for (auto rule : loss_rules()) {
        rule.insert(rule.begin(), "-D");
        EXPECT_TRUE(run_iptables(rule));
      }
    }
  }

  static void TearDownTestSuite() {
    runs_.clear();
    dir_.reset();
  }

  static const StreamRun& run_of(Case kind) { return runs_[kind]; }
  static bool losses_ruled() { return losses_ruled_; }

 private:
  static inline std::unique_ptr<ScratchDir> dir_;
  static inline std::map<Case, StreamRun> runs_;
  static inline bool losses_ruled_ = false;
};

TEST_F(ForgedStream, AStrangersHeartbeatAheadWithinTheStreamSkipsNothing) {
  expect_every_frame(run_of(Case::kStrangersHeartbeatAhead));
}

TEST_F(ForgedStream, AStrangersHeartbeatPastTheStreamSkipsNothing) {
  expect_every_frame(run_of(Case::kStrangersHeartbeatPastTheStream));
}

TEST_F(ForgedStream, AStrangersGapSkipsNothing) { expect_every_frame(run_of(Case::kStrangersGap)); }

TEST_F(ForgedStream, AStrangersChainedFarHeartbeatsSkipNothing) {
  expect_every_frame(run_of(Case::kStrangersChainedFarHeartbeats));
}

TEST_F(ForgedStream, AStrangersWriterDepartureEndsNothing) {
  expect_every_frame(run_of(Case::kStrangersWriterDeparture));
}

TEST_F(ForgedStream, AStrangersParticipantDepartureEndsNothing) {
  expect_every_frame(run_of(Case::kStrangersParticipantDeparture));
}

// From the writer's own address the HEARTBEAT skips what the bridge had not
// received below its first number, and counts exactly that.
TEST_F(ForgedStream, TheWritersOwnHeartbeatAheadSkipsAndCountsExactly) {
  const StreamRun& run = run_of(Case::kOwnHeartbeatAhead);
  ASSERT_TRUE(run.target.has_value()) << run.name << ": the stream never reached frame " << kForgedAfter;
  const std::uint32_t first = ahead_within(*run.target);
  const auto runs = runs_of(run.bridge.seqs);
  ASSERT_EQ(runs.size(), 2u) << "recorded" << describe(runs);
  EXPECT_EQ(runs[0].first, 1u);
  EXPECT_GE(runs[0].second, run.target->recorded);
  EXPECT_EQ(runs[1], std::make_pair(first, kFrames)) << "recorded" << describe(runs);
  expect_bridge_said(run, run.bridge.seqs.size(), first - 1 - runs[0].second);
}

// From the writer's own address the HEARTBEAT skips what the bridge had not
// received below its number and announces that number, which never comes:
// the bridge's delivery waits for it until the stop, seconds after the
// replay's end, so it counts as dropped too (a hole as far as the bridge can
// know, as when the writer leaves).
TEST_F(ForgedStream, TheWritersOwnHeartbeatPastTheStreamSkipsAndCountsExactly) {
  const StreamRun& run = run_of(Case::kOwnHeartbeatPastTheStream);
  ASSERT_TRUE(run.target.has_value()) << run.name << ": the stream never reached frame " << kForgedAfter;
  const auto runs = runs_of(run.bridge.seqs);
  ASSERT_EQ(runs.size(), 1u) << "recorded" << describe(runs);
  EXPECT_EQ(runs[0].first, 1u);
  EXPECT_GE(runs[0].second, run.target->recorded);
  EXPECT_LT(runs[0].second, kFrames);
  expect_bridge_said(run, run.bridge.seqs.size(), kPastTheStream - runs[0].second);
}

// From the writer's own address the GAP skips what the bridge had not
// received of its numbers, and counts exactly that: the numbers it had
// received before the GAP came stay recorded.
TEST_F(ForgedStream, TheWritersOwnGapSkipsAndCountsExactly) {
  const StreamRun& run = run_of(Case::kOwnGap);
  ASSERT_TRUE(run.target.has_value()) << run.name << ": the stream never reached frame " << kForgedAfter;
  const std::uint32_t first = run.target->recorded + kGapLead;
  const auto runs = runs_of(run.bridge.seqs);
  ASSERT_EQ(runs.size(), 2u) << "recorded" << describe(runs);
  EXPECT_EQ(runs[0].first, 1u);
  EXPECT_GE(runs[0].second, first - 1) << "recorded" << describe(runs);
  EXPECT_EQ(runs[1], std::make_pair(first + kGapLength, kFrames)) << "recorded" << describe(runs);
  expect_bridge_said(run, run.bridge.seqs.size(), first + kGapLength - 1 - runs[0].second);
}

// The writer never repairs the samples lost on input and leaves after its
// wait: the samples the bridge held behind them are recorded when it leaves,
// and only what it never got is counted. Behind a hole the reader holds 256
// samples (not always the next 256: a sample lost on the way and repaired
// once the cache is full stays missing), so 256 are recorded after it.
TEST_F(ForgedStream, AWriterThatLeavesCountsWhatItNeverRepaired) {
  if (!losses_ruled()) GTEST_SKIP() << "iptables cannot change this namespace's rules";
  constexpr std::uint32_t kHeldBehindAHole = 256;
  const StreamRun& run = run_of(Case::kWriterLeavesWithUnrepairedSamples);
  ASSERT_TRUE(run.target.has_value()) << run.name << ": the stream never reached frame " << kForgedAfter;
  const auto& seqs = run.bridge.seqs;
  const auto runs = runs_of(seqs);
  ASSERT_TRUE(std::is_sorted(seqs.begin(), seqs.end()) && std::adjacent_find(seqs.begin(), seqs.end()) == seqs.end())
      << "recorded" << describe(runs);
  ASSERT_GE(runs.size(), 2u) << "recorded" << describe(runs);
  EXPECT_EQ(runs[0], std::make_pair(1u, kFirstLost - 1)) << "recorded" << describe(runs);
  EXPECT_GT(runs[1].first, kLastLost) << "recorded" << describe(runs);
  EXPECT_LE(seqs.back(), kFrames);
  EXPECT_EQ(seqs.size() - (kFirstLost - 1), std::min(kHeldBehindAHole, kFrames - kLastLost))
      << "recorded" << describe(runs);
  expect_bridge_said(run, seqs.size(), kFrames - seqs.size());
  EXPECT_EQ(run.replay.status, 1) << run.replay.err;
}

// The doors a forger without an address of its own has: multicast from a
// socket bound to nothing, and a limited broadcast from a second host whose
// link holds no address. Each forgery through them, and the announcement of
// 127.0.0.3 in the writer's participant's name followed by a HEARTBEAT from
// there; HEARTBEATs and GAPs flooded from 127.0.0.3 while the bridge's
// reader meets the writer; and a participant of the forger's own announcing
// a publication with the writer's GUID, or 300 with its participant's
// prefix. None of them costs a frame, and neither does the rule cost a real
// peer one: a writer killed and started again on the same address, a writer
// that sends from an address it never announced.

constexpr std::array<std::uint8_t, 4> kStrangersAddress{127, 0, 0, 3};
// Above the numbers the writer's participant's own announcements reach in a
// stream's time.
constexpr std::int64_t kLateAnnouncement = 1'000;
// The forger's own participant, on 127.0.0.3.
const GuidPrefix kForgersParticipant{{'f', 'o', 'r', 'g', 'e', 'r', 's', 0, 0, 0, 0, 1}};
const Locator kStrangersLocator = Locator::udp_v4(kStrangersAddress, 7411);

// The participant's announcement with 127.0.0.3 in place of its unicast
// addresses, ports kept.
ParticipantData listing_the_stranger(ParticipantData data) {
  for (auto* locator : {&data.metatraffic_unicast_locator, &data.default_unicast_locator}) {
    if (*locator) *locator = Locator::udp_v4(kStrangersAddress, (*locator)->port);
  }
  data.unicast_locators.clear();
  return data;
}

std::uint32_t ahead_now(const Target& target) { return target.recorded_now() + kHeartbeatAhead; }

// The writer's participant announced, through the door, as listing
// 127.0.0.3; later, a HEARTBEAT 300 ahead from 127.0.0.3 by unicast.
Forgery stranger_listed_then_heartbeat(Door door, std::chrono::milliseconds later) {
  return [door, later](const Target& target) {
    door(target, forge::forged_participant_announcement(listing_the_stranger(target.writers_participant),
                                                        kLateAnnouncement));
    std::this_thread::sleep_for(later);
    heartbeat_at(unicast_from(kStranger), ahead_now)(target);
  };
}

// The forger's own participant, announced from its own 127.0.0.3 (what it
// announces is the writer's participant's, under its own prefix).
void announce_forgers_participant(const Target& target) {
  ParticipantData own = listing_the_stranger(target.writers_participant);
  own.guid.prefix = kForgersParticipant;
  unicast_from(kStranger)(target, forge::forged_participant_announcement(own, 1));
  std::this_thread::sleep_for(50ms);
}

// The forger's participant announces a publication with the writer's GUID
// and 127.0.0.3 as its locator; then a HEARTBEAT 300 ahead from there.
Forgery foreign_writer_then_heartbeat() {
  return [](const Target& target) {
    announce_forgers_participant(target);
    unicast_from(kStranger)(target,
                            forge::forged_publication(kForgersParticipant, 1, target.publication, kStrangersLocator));
    std::this_thread::sleep_for(200ms);
    heartbeat_at(unicast_from(kStranger), ahead_now)(target);
  };
}

// The forger's participant announces count publications of the topic, each
// with an endpoint GUID in the writer's participant's prefix.
Forgery publications_in_the_writers_prefix(std::uint32_t count) {
  return [count](const Target& target) {
    announce_forgers_participant(target);
    for (std::uint32_t i = 1; i <= count; ++i) {
      PublicationData publication = target.publication;
      publication.endpoint_guid.entity_id.entity_key = {0xF0, static_cast<std::uint8_t>(i >> 8),
                                                        static_cast<std::uint8_t>(i)};
      unicast_from(kStranger)(target,
                              forge::forged_publication(kForgersParticipant, i, publication, kStrangersLocator));
      if (i % 32 == 0) std::this_thread::sleep_for(5ms);
    }
  };
}

// Which of the bridge and the writer comes first. The flood starts as soon
// as the forger knows the writer, and goes on until the bridge has recorded
// kFloodedUntil frames.
enum class StartOrder { kWriterFirst, kBridgeFirst };
constexpr std::uint32_t kFloodedUntil = 50;
constexpr auto kFloodEvery = 100us;
// How often the forger looks again for the bridge's ports.
constexpr auto kPortsAgainEvery = 2ms;

// A datagram of the flood in the writer's name, the count-th.
using Flood = std::function<std::vector<std::uint8_t>(const Guid& writer, std::uint32_t count)>;
std::vector<std::uint8_t> heartbeat_flood(const Guid& writer, std::uint32_t count) {
  return forge::forged_heartbeat(writer.prefix, writer.entity_id, count, kHeartbeatAhead, kHeartbeatAhead);
}
std::vector<std::uint8_t> gap_flood(const Guid& writer, std::uint32_t) {
  return forge::forged_gap(writer.prefix, writer.entity_id, 1, kHeartbeatAhead + 1);
}

// 127.0.0.3 flooding in a writer's name, on a thread of its own, from when
// writer_of first names the writer until stopped (60 s at most): to the
// ports that ports_of gives for it, looked up again every kPortsAgainEvery.
class Flooding {
 public:
  Flooding(Flood flood, std::function<std::optional<Guid>()> writer_of,
           std::function<std::set<std::uint16_t>(const Guid&)> ports_of)
      : thread_([this, flood = std::move(flood), writer_of = std::move(writer_of), ports_of = std::move(ports_of)] {
          const forge::SocketFrom stranger(kStranger);
          EXPECT_TRUE(stranger.bound()) << "cannot send from " << kStranger;
          const auto until = Clock::now() + 60s;
          std::optional<Guid> writer;
          std::set<std::uint16_t> ports;
          auto looked = Clock::now();
          for (std::uint32_t count = 1; !stop_ && Clock::now() < until; ++count) {
            if (!writer && (writer = writer_of())) {
              writer_ = *writer;
              writer_known_ = true;
            }
            if (writer && (ports.empty() || Clock::now() - looked >= kPortsAgainEvery)) {
              ports = ports_of(*writer);
              looked = Clock::now();
            }
            if (!ports.empty()) stranger.send(ports, flood(*writer, count));
            std::this_thread::sleep_for(kFloodEvery);
          }
        }) {}
  ~Flooding() { stop(); }

  // The writer flooded in the name of, once known.
  std::optional<Guid> writer() const { return writer_known_ ? std::optional<Guid>(writer_) : std::nullopt; }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  Guid writer_;  // written once, before writer_known_ is set
  std::atomic<bool> writer_known_{false};
  std::thread thread_;
};

// The replay's stream recorded by a bridge started first, flooded from 127.0.0.3
// in the writer's name from when the forger learns of the writer (as the
// bridge does): to every participant's unicast ports but the writer's.
StreamRun replay_flooded_across_the_match(const std::string& name, int domain, const std::filesystem::path& recording,
                                          const Flood& flood) {
  StreamRun run{.name = name};
  Observer observer(domain);
  RunningBridge bridge(recording.parent_path(), "bridge-" + std::to_string(domain), kTopic, domain);
  if (!bridge.recording()) return run;
  auto replay = start_replay(recording, domain);
  Flooding flooding(
      flood,
      [&]() -> std::optional<Guid> {
        const auto writers = observer.writers();
        if (writers.size() != 1) return std::nullopt;
        return writers.front();
      },
      [&](const Guid& writer) { return observer.unicast_ports(writer.prefix, /*besides=*/true); });
  if (poll_until([&] { return bridge.seqs_on_file().size() >= kFloodedUntil && flooding.writer(); }, 30s)) {
    run.target = Target{.writer = *flooding.writer(), .recorded = kFloodedUntil};
  } else {
    run.unmet = "frames on file " + std::to_string(bridge.seqs_on_file().size()) + ", participants known " +
                std::to_string(observer.participants()) + ", writers known " +
                std::to_string(observer.writers().size());
  }
  flooding.stop();
  run.replay = replay.get();
  bridge.accounted_for(kFrames, 10s);
  run.bridge = bridge.finish(kSize);
  return run;
}

// A writer of the test's own that stays idle for a while after it met the
// bridge's reader, then writes the stream's frames at its pace; flooded
// from 127.0.0.3 in its name from before the bridge started (writer first) or
// from when it was made, the bridge running (bridge first).
constexpr auto kIdleAfterTheMatch = 300ms;
// The writer's participant's pause between two passes of its protocol: it
// introduces itself to a newly matched reader at its next pass, so a long
// pause keeps the writer silent after the match for longer, as a writer
// that has nothing to say is.
constexpr std::uint32_t kTickPeriodNs = 200'000'000;

// With announced set, the writer's participant announces that address in
// place of the one it sends from (127.0.0.1); with no flood, nobody floods.
StreamRun idle_writer_flooded_across_the_match(const std::string& name, int domain, const std::filesystem::path& dir,
                                               StartOrder order, const Flood& flood,
                                               std::optional<std::array<std::uint8_t, 4>> announced = std::nullopt) {
  StreamRun run{.name = name};
  const GuidPrefix prefix{{'i', 'd', 'l', 'e', 'w', 'r', 'i', 't', 'e', 'r', 0, static_cast<std::uint8_t>(domain)}};
  trellic_dcps::runtime::RuntimeConfig config;
  config.tick_period = {0, kTickPeriodNs};
  if (announced) config.interface_addr = *announced;
  auto started = DcpsRuntime::start(static_cast<std::uint32_t>(domain), prefix, config);
  if (!started) return run;
  const std::shared_ptr<DcpsRuntime> publisher = *started;
  std::optional<RunningBridge> bridge;
  const auto start_bridge = [&] {
    bridge.emplace(dir, "bridge-" + std::to_string(domain), kTopic, domain);
    return bridge->recording();
  };
  const auto bridge_known = [&] { return !publisher->discovered_participants().empty(); };
  if (order == StartOrder::kBridgeFirst) {
    if (!start_bridge() || !poll_until(bridge_known, 10s)) return run;
    // The two participants have met (the bridge has heard this one from its
    // own address) before the writer is made.
    std::this_thread::sleep_for(kIdleAfterTheMatch);
  }
  const auto writer_id = publisher->register_user_writer(
      trellic_dcps::runtime::UserWriterConfig{.topic_name = kTopic, .type_name = kKeyed.type_name});
  if (!writer_id) return run;
  const Guid writer{prefix, *writer_id};
  std::optional<Flooding> flooding;
  if (flood) {
    flooding.emplace(
        flood, [&]() -> std::optional<Guid> { return writer; },
        [&](const Guid&) {
          std::set<std::uint16_t> ports;
          for (const auto& known : publisher->discovered_participants()) {
            for (const auto& locator : {known.data.metatraffic_unicast_locator, known.data.default_unicast_locator}) {
              if (locator) ports.insert(static_cast<std::uint16_t>(locator->port));
            }
          }
          return ports;
        });
  }
  if (order == StartOrder::kWriterFirst) {
    std::this_thread::sleep_for(kIdleAfterTheMatch);
    if (!start_bridge()) return run;
  }
  if (!poll_until([&] { return publisher->user_writer_matched_count(*writer_id) == 1; }, 10s)) {
    run.unmet = "the writer never matched the bridge's reader";
    if (bridge) run.bridge = bridge->finish(kSize);
    return run;
  }
  std::this_thread::sleep_for(kIdleAfterTheMatch);
  run.target = Target{.writer = writer};
  std::uint32_t failed = 0;
  auto due = Clock::now();
  for (std::uint32_t seq = 1; seq <= kFrames; ++seq) {
    if (!publisher->write_user_sample(*writer_id, sample_bytes(seq, kSize))) ++failed;
    if (seq == kFloodedUntil && flooding) flooding->stop();
    due += std::chrono::nanoseconds(kIntervalNs);
    std::this_thread::sleep_until(due);
  }
  // In place of the replay's: whether every write went out.
  run.replay.status = failed == 0 ? 0 : 1;
  run.replay.err = std::to_string(failed) + " writes failed";
  bridge->accounted_for(kFrames, 10s);
  run.bridge = bridge->finish(kSize);
  publisher->shutdown();
  return run;
}

// The replay killed (it announces no departure) once the bridge has
// kForgedAfter frames of it, and started again at once: a new participant on
// the same address, while the bridge still holds the first. The run's
// replay is the second one.
StreamRun replay_restarted(const std::string& name, int domain, const std::filesystem::path& recording) {
  StreamRun run{.name = name};
  const auto dir = recording.parent_path();
  RunningBridge bridge(dir, "bridge-" + std::to_string(domain), kTopic, domain);
  if (!bridge.recording()) return run;
  {
    trellic_recorder_bridge::testing::BackgroundProgram first(
        {TRELLIC_REPLAY, "replay", recording.string(), "--inject", "--inject-domain", std::to_string(domain)},
        (dir / ("killed-replay-" + std::to_string(domain) + ".err")).string());
    if (!poll_until([&] { return bridge.seqs_on_file().size() >= kForgedAfter; }, 30s)) return run;
    first.send(SIGKILL);
    if (!first.wait(10s)) return run;
  }
  run.target = Target{.recorded = static_cast<std::uint32_t>(bridge.seqs_on_file().size())};
  run.replay = start_replay(recording, domain).get();
  bridge.accounted_for(run.target->recorded + kFrames, 10s);
  run.bridge = bridge.finish(kSize);
  return run;
}

// Every stream of the group at once, once for the suite; each test checks
// its own.
class ForgedDoorsBase : public ::testing::Test {
 protected:
  struct Planned {
    std::string name;
    // Runs the stream on the domain, of the recording.
    std::function<StreamRun(int domain, const std::filesystem::path& recording)> run;
  };

  // Runs at_a_time streams at once (each a bridge and a writer, most of
  // them a replay too), batch after batch: on a machine of two cores more
  // would keep the processes from their pace.
  static void run_all(const std::vector<Planned>& planned, int first_domain, std::size_t at_a_time) {
    dir_ = std::make_unique<ScratchDir>();
    const auto recording = dir_->path() / "frames.trlcrec";
    write_recording(recording, {{kTopic, kKeyed.type_name}}, paced_samples(0, kFrames, kSize, 0, kIntervalNs));
    std::vector<StreamRun> results;
    int domain = first_domain;
    for (std::size_t first = 0; first < planned.size(); first += at_a_time) {
      std::vector<std::function<StreamRun()>> batch;
      for (std::size_t i = first; i < std::min(planned.size(), first + at_a_time); ++i) {
        batch.emplace_back([plan = planned[i], recording, d = domain++] { return plan.run(d, recording); });
      }
      for (auto& run : at_once(batch)) results.push_back(std::move(run));
    }
    for (auto& run : results) {
      std::printf("%s: %zu frames, dropped=%llu, bridge status %d, replay status %d\n", run.name.c_str(),
                  run.bridge.seqs.size(), static_cast<unsigned long long>(run.bridge.dropped),
                  run.bridge.ending ? run.bridge.ending->status : -1, run.replay.status);
      runs_[run.name] = std::move(run);
    }
    // What the test's own participants (the forger's observers, the idle
    // writers) refused: where a forger never acted, the cause may be here.
    namespace metrics = trellic_rtps::metrics;
    const auto refused = metrics::refusals();
    for (std::size_t i = 0; i < refused.size(); ++i) {
      if (refused[i] == 0) continue;
      const auto text = metrics::refusal_text(static_cast<metrics::Refusal>(i));
      std::printf("the test's participants: %llu %.*s\n", static_cast<unsigned long long>(refused[i]),
                  static_cast<int>(text.size()), text.data());
    }
  }
  static void TearDownTestSuite() {
    runs_.clear();
    dir_.reset();
  }

  static const StreamRun& run_of(const std::string& name) { return runs_[name]; }

  // A stream with the forgery sent once the bridge has kForgedAfter frames.
  static Planned forged(std::string name, Forgery forgery) {
    return {name, [name, forgery](int domain, const std::filesystem::path& recording) {
              return stream_with(name, domain, recording, kSize, kFrames, forgery);
            }};
  }

 private:
  static inline std::unique_ptr<ScratchDir> dir_;
  static inline std::map<std::string, StreamRun> runs_;
};

// Row by row, the doors of forgers with no address.
class ForgedDoors : public ForgedDoorsBase {
 protected:
  static constexpr const char* kDoors[] = {"by multicast from an unbound socket",
                                           "by broadcast from an addressless host"};
  static constexpr const char* kRestarted = "a writer killed and started again";
  static std::vector<std::string> forgeries() {
    return {"HEARTBEAT 300 ahead", "HEARTBEAT past the stream", "GAP", "SEDP dispose of the writer",
            "SPDP dispose of the participant"};
  }

  static void SetUpTestSuite() {
    addressless_host() = forge::AddresslessHost::make();
    std::vector<Planned> planned;
    const std::pair<std::string, Door> doors[] = {{kDoors[0], by_unbound_multicast},
                                                  {kDoors[1], by_addressless_broadcast}};
    for (const auto& [through, door] : doors) {
      if (through == kDoors[1] && !addressless_host()) continue;
      const std::vector<Forgery> forgery{heartbeat_at(door, ahead_within), heartbeat_at(door, past_the_stream),
                                         gap_ahead(door), writer_departure(door), participant_departure(door)};
      for (std::size_t i = 0; i < forgery.size(); ++i) {
        planned.push_back(forged(forgeries()[i] + " " + through, forgery[i]));
      }
      planned.push_back(forged("127.0.0.3 announced " + through + ", a HEARTBEAT from there 0.5 s later",
                               stranger_listed_then_heartbeat(door, 500ms)));
    }
    planned.push_back(forged("127.0.0.3 announced " + std::string(kDoors[0]) + ", a HEARTBEAT from there 6 s later",
                             stranger_listed_then_heartbeat(by_unbound_multicast, 6s)));
    planned.push_back({kRestarted, [](int domain, const std::filesystem::path& recording) {
                         return replay_restarted(kRestarted, domain, recording);
                       }});
    // In two batches of seven.
    run_all(planned, 41, 7);
  }
  static void TearDownTestSuite() {
    ForgedDoorsBase::TearDownTestSuite();
    addressless_host().reset();
  }
};

TEST_F(ForgedDoors, MulticastFromAnUnboundSocketSkipsAndEndsNothing) {
  for (const auto& forgery : forgeries()) expect_every_frame(run_of(forgery + " " + kDoors[0]));
}

TEST_F(ForgedDoors, BroadcastFromAnAddresslessHostSkipsAndEndsNothing) {
  if (!addressless_host()) GTEST_SKIP() << "no second network namespace can be made here";
  for (const auto& forgery : forgeries()) expect_every_frame(run_of(forgery + " " + kDoors[1]));
}

TEST_F(ForgedDoors, AnAddressAnnouncedThroughThemSpeaksForNoOne) {
  expect_every_frame(run_of("127.0.0.3 announced " + std::string(kDoors[0]) + ", a HEARTBEAT from there 0.5 s later"));
  expect_every_frame(run_of("127.0.0.3 announced " + std::string(kDoors[0]) + ", a HEARTBEAT from there 6 s later"));
  if (addressless_host()) {
    expect_every_frame(
        run_of("127.0.0.3 announced " + std::string(kDoors[1]) + ", a HEARTBEAT from there 0.5 s later"));
  }
}

// A new participant on the address of one the bridge still holds: its stream
// is recorded whole after what the bridge had of the first.
TEST_F(ForgedDoors, AWriterKilledAndStartedAgainIsRecordedWhole) {
  const StreamRun& run = run_of(kRestarted);
  ASSERT_TRUE(run.target.has_value()) << run.name << ": the first stream never reached frame " << kForgedAfter;
  // The first writer's frames, then the second's from 1 again.
  const auto& seqs = run.bridge.seqs;
  const auto runs = runs_of(seqs);
  ASSERT_EQ(runs.size(), 2u) << run.name << ": recorded" << describe(runs);
  EXPECT_EQ(runs[0].first, 1u) << run.name << ": recorded" << describe(runs);
  EXPECT_GE(runs[0].second, run.target->recorded) << run.name << ": recorded" << describe(runs);
  EXPECT_EQ(runs[1], std::make_pair(1u, kFrames)) << run.name << ": recorded" << describe(runs);
  expect_bridge_said(run, seqs.size(), 0);
  EXPECT_EQ(run.replay.status, 0) << run.name << ": " << run.replay.err;
}

// A stranger across the bridge's meeting with the writer, and a participant
// of the forger's own speaking for another's endpoints.
class ForgedAtTheMatch : public ForgedDoorsBase {
 protected:
  static Planned replay_flooded(std::string name, Flood flood) {
    return {name, [name, flood](int domain, const std::filesystem::path& recording) {
              return replay_flooded_across_the_match(name, domain, recording, flood);
            }};
  }
  static Planned idle_writer_flooded(std::string name, StartOrder order, Flood flood,
                                     std::optional<std::array<std::uint8_t, 4>> announced = std::nullopt) {
    return {name, [name, order, flood, announced](int domain, const std::filesystem::path& recording) {
              return idle_writer_flooded_across_the_match(name, domain, recording.parent_path(), order, flood,
                                                          announced);
            }};
  }

  static void SetUpTestSuite() {
    std::vector<Planned> planned;
    const std::pair<std::string, Flood> floods[] = {{"HEARTBEAT", heartbeat_flood}, {"GAP", gap_flood}};
    for (const auto& [kind, flood] : floods) {
      planned.push_back(replay_flooded("a " + kind + " flood, the bridge first", flood));
      planned.push_back(
          idle_writer_flooded("a " + kind + " flood, an idle writer first", StartOrder::kWriterFirst, flood));
      planned.push_back(idle_writer_flooded("a " + kind + " flood, the bridge first, then an idle writer",
                                            StartOrder::kBridgeFirst, flood));
    }
    planned.push_back(idle_writer_flooded(kUnannouncedWriter, StartOrder::kBridgeFirst, nullptr,
                                          std::array<std::uint8_t, 4>{127, 0, 0, 2}));
    planned.push_back(
        forged("another participant's publication with the writer's GUID", foreign_writer_then_heartbeat()));
    planned.push_back(forged("another participant's 300 publications in the writer's prefix",
                             publications_in_the_writers_prefix(300)));
    run_all(planned, 61, planned.size());
  }

  static constexpr const char* kUnannouncedWriter = "a writer announcing 127.0.0.2 that sends from 127.0.0.1";

  // Each flood of the kind, in every start order.
  static void expect_every_frame_flooded(const std::string& kind) {
    for (const auto* order : {"the bridge first", "an idle writer first", "the bridge first, then an idle writer"}) {
      expect_every_frame(run_of("a " + kind + " flood, " + order));
    }
  }
};

TEST_F(ForgedAtTheMatch, AHeartbeatFloodAcrossTheMatchSkipsNothing) { expect_every_frame_flooded("HEARTBEAT"); }

TEST_F(ForgedAtTheMatch, AGapFloodAcrossTheMatchSkipsNothing) { expect_every_frame_flooded("GAP"); }

// Its participant announces 127.0.0.2, an address of this host, and sends
// its unicast traffic from 127.0.0.1 (as a host whose route to the peer
// leaves by another interface): nothing of it is lost to the rule.
TEST_F(ForgedAtTheMatch, AWriterSendingFromAnAddressItNeverAnnouncedIsRecordedWhole) {
  expect_every_frame(run_of(kUnannouncedWriter));
}

TEST_F(ForgedAtTheMatch, AParticipantSpeaksOnlyForItsOwnEndpoints) {
  expect_every_frame(run_of("another participant's publication with the writer's GUID"));
  expect_every_frame(run_of("another participant's 300 publications in the writer's prefix"));
}

// Frames of 64 KiB at 100 a second to two bridges, with a pause after the
// first 100 in which one bridge, having acknowledged them all, is killed.
// From then on the forger acknowledges in its reader's name one sample more
// every 0.9 s, sending every 200 ms.
constexpr std::uint32_t kLargeFrames = 600;
constexpr std::uint32_t kLargeSize = 65'536;
constexpr std::uint32_t kKillAfter = 100;
constexpr std::int64_t kPauseNs = 1'500'000'000;
constexpr auto kForgedEvery = 200ms;
constexpr auto kOneMoreEvery = 900ms;
// The lease that the bridge's participant announces.
constexpr auto kKilledLease = 20s;
// The replay's wait for acknowledgements after its last write (5 s), and its
// start and a write that waits for the killed reader (about 2 s more); a
// replay whose wait the forged acknowledgements draw out takes 15 s.
constexpr auto kReplayAfterItsLastWrite = 10s;
// A reader that owes acknowledgements holds its writer back until it has
// made no progress for a second (the silent-reader bound): the killed one
// does so once, after the pause. Forged progress every 0.9 s holds the
// writer again and again, and the live bridge gets nothing for a second or
// more each time (4.5 s in all before the fix). A busy machine delays a
// frame far less than the stalls count from.
constexpr auto kStall = 300ms;
constexpr auto kStalledInAll = 2s;

// The large frames, paced, with the pause after kKillAfter.
std::vector<PatternFrame> paused_large_frames() {
  auto frames = paced_samples(0, kLargeFrames, kLargeSize, 0, kIntervalNs);
  for (auto& frame : frames) {
    if (frame.seq > kKillAfter) frame.timestamp_ns += kPauseNs;
  }
  return frames;
}

// Whole frames on the file of a bridge recording frames of size body bytes:
// each takes its fields (24 octets) and its sample, behind a short header.
std::uint32_t frames_in(const std::filesystem::path& file, std::uint32_t size) {
  std::error_code ignored;
  const std::uintmax_t bytes = std::filesystem::file_size(file, ignored);
  return ignored ? 0 : static_cast<std::uint32_t>(bytes / (24 + 8 + size));
}

struct PacedRun {
  std::string name;
  bool killed = false;
  ProgramResult replay;
  std::chrono::nanoseconds replay_ran{};  // from its start to its end
  // From the replay's start until the live bridge had every frame.
  std::optional<std::chrono::nanoseconds> live_took;
  RunningBridge::Result live;
  // From the kill until the observer forgot the killed bridge's participant.
  std::optional<std::chrono::nanoseconds> forgotten_after;
};

PacedRun beside_a_killed_bridge(const std::string& name, int domain, const std::filesystem::path& recording,
                                bool forged) {
  PacedRun run{.name = name};
  Observer observer(domain);
  const auto dir = recording.parent_path();
  // The killed bridge starts first, so the reader learnt first is its own.
  RunningBridge killed(dir, "killed-" + std::to_string(domain), kTopic, domain);
  if (!killed.recording() || !poll_until([&] { return observer.readers().size() == 1; }, 10s)) return run;
  const Guid killed_reader = observer.readers().front();
  RunningBridge live(dir, "live-" + std::to_string(domain), kTopic, domain);
  if (!live.recording() || !poll_until([&] { return observer.readers().size() == 2; }, 10s)) return run;

  const auto began = Clock::now();
  auto replay = start_replay(recording, domain);
  // Within the pause the killed bridge has acknowledged exactly what it
  // recorded.
  run.killed = poll_until([&] { return frames_in(killed.file(), kLargeSize) >= kKillAfter; }, 30s);
  if (run.killed) killed.send(SIGKILL);
  const auto killed_at = Clock::now();
  // Above any count the reader itself sent.
  std::uint32_t count = 1u << 20;
  // The forged acknowledgements go to the replay and, for its lease, to the
  // observer too.
  const auto forge_acknowledgement = [&](const std::set<std::uint16_t>& ports) {
    const auto writers = observer.writers();
    if (!forged || !run.killed || writers.size() != 1) return;
    const auto more = static_cast<std::uint32_t>((Clock::now() - killed_at) / kOneMoreEvery);
    send_from(kStranger, ports,
              forge::forged_acknack(killed_reader.prefix, killed_reader.entity_id, writers.front().entity_id,
                                    kKillAfter + 1 + more, ++count));
  };
  const auto live_has_every_frame = [&] {
    if (!run.live_took && frames_in(live.file(), kLargeSize) >= kLargeFrames) run.live_took = Clock::now() - began;
    return run.live_took.has_value();
  };
  while (replay.wait_for(kForgedEvery) == std::future_status::timeout) {
    live_has_every_frame();
    const auto writers = observer.writers();
    if (writers.size() != 1) continue;
    auto ports = observer.unicast_ports(writers.front().prefix);
    ports.merge(observer.own_ports());
    forge_acknowledgement(ports);
  }
  run.replay_ran = Clock::now() - began;
  run.replay = replay.get();
  poll_until(live_has_every_frame, 10s);
  // The killed participant is forgotten once its lease ends, whatever the
  // forger sends.
  while (run.killed && Clock::now() - killed_at < kKilledLease + 3s) {
    if (!observer.knows(killed_reader.prefix)) {
      run.forgotten_after = Clock::now() - killed_at;
      break;
    }
    forge_acknowledgement(observer.own_ports());
    std::this_thread::sleep_for(kForgedEvery);
  }
  run.live = live.finish(kLargeSize);
  return run;
}

// The waits of kStall or more between two frames that the live bridge
// recorded one after the other, added up; the pause of the stream left out.
std::chrono::nanoseconds stalled_in_all(const RunningBridge::Result& live) {
  std::chrono::nanoseconds stalled{};
  for (std::size_t i = 1; i < live.seqs.size(); ++i) {
    const std::chrono::nanoseconds wait(live.recorded_at[i] - live.recorded_at[i - 1]);
    if (live.seqs[i] != kKillAfter + 1 && wait >= kStall) stalled += wait;
  }
  return stalled;
}

// The live bridge got every frame at its pace, the replay gave the killed
// reader up within its wait, and the killed participant's lease ended.
void expect_paced_and_given_up(const PacedRun& run) {
  const auto paced_span = std::chrono::nanoseconds((kLargeFrames - 1) * kIntervalNs + kPauseNs);
  ASSERT_TRUE(run.killed) << run.name << ": the killed bridge never recorded frame " << kKillAfter;
  ASSERT_TRUE(run.live_took.has_value())
      << run.name << ": the live bridge never had every frame; it recorded" << describe(runs_of(run.live.seqs))
      << ", dropped=" << run.live.dropped << ", the replay said: " << run.replay.err << "; the bridge said: "
      << run.live.out << run.live.err;
  std::printf("%s: the live bridge had every frame after %.3f s, the replay ended after %.3f s (%.3f s paced)\n",
              run.name.c_str(), std::chrono::duration<double>(*run.live_took).count(),
              std::chrono::duration<double>(run.replay_ran).count(), std::chrono::duration<double>(paced_span).count());
  ASSERT_TRUE(run.live.ending.has_value()) << run.name;
  EXPECT_EQ(run.live.ending->status, 0) << run.name << ": " << run.live.out;
  EXPECT_EQ(runs_of(run.live.seqs), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, kLargeFrames}}))
      << run.name << ": recorded" << describe(runs_of(run.live.seqs));
  const auto stalled = stalled_in_all(run.live);
  std::printf("%s: the live bridge waited %.3f s in all between two frames, in waits of %.1f s or more\n",
              run.name.c_str(), std::chrono::duration<double>(stalled).count(),
              std::chrono::duration<double>(kStall).count());
  EXPECT_LE(stalled, kStalledInAll) << run.name;
  // The killed reader is owed frames it never acknowledged.
  EXPECT_EQ(run.replay.status, 1) << run.name << ": " << run.replay.err;
  EXPECT_TRUE(std::regex_search(
      run.replay.err, std::regex("\\b[1-9][0-9]* frames (of " + std::string(kTopic) + " given up|not acknowledged)")))
      << run.name << ": " << run.replay.err;
  EXPECT_LE(run.replay_ran - paced_span, kReplayAfterItsLastWrite) << run.name << ": " << run.replay.err;
  ASSERT_TRUE(run.forgotten_after.has_value())
      << run.name << ": the killed bridge's participant was still known " << (kKilledLease + 3s).count()
      << " s after the kill";
  std::printf("%s: the killed bridge's participant was forgotten %.3f s after the kill\n", run.name.c_str(),
              std::chrono::duration<double>(*run.forgotten_after).count());
}

TEST(ForgedAcknowledgements, OfAKilledReaderHoldNeitherTheLiveReaderNorTheReplayNorItsLease) {
  const ScratchDir dir;
  const auto recording = dir.path() / "large.trlcrec";
  write_recording(recording, {{kTopic, kKeyed.type_name}}, paused_large_frames());
  const auto runs = at_once(std::vector<std::function<PacedRun()>>{
      [&] { return beside_a_killed_bridge("forged", 31, recording, true); },
      [&] { return beside_a_killed_bridge("not forged", 32, recording, false); }});
  for (const PacedRun& run : runs) expect_paced_and_given_up(run);
}

}  // namespace
}  // namespace trellic_interop
