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
// The test learns GUIDs and locators as a forger would, from a participant
// of its own on the domain. Every stream runs at once on a domain of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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
// of them the GAP starts: at 100 frames a second the bridge is half a second
// from the GAP's first number, so the GAP skips numbers not yet received.
constexpr std::uint32_t kForgedAfter = 100;
constexpr std::uint32_t kGapLead = 50;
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

  // The ports it takes unicast traffic at itself.
  std::set<std::uint16_t> own_ports() const {
    if (!runtime_) return {};
    const auto bound = runtime_->bound_locators();
    return {static_cast<std::uint16_t>(bound.metatraffic_unicast.port),
            static_cast<std::uint16_t>(bound.user_unicast.port)};
  }

  // The ports of the unicast locators, metatraffic and user, that the
  // participant announced.
  std::set<std::uint16_t> unicast_ports(const GuidPrefix& participant) const {
    std::set<std::uint16_t> ports;
    if (!runtime_) return ports;
    for (const auto& known : runtime_->discovered_participants()) {
      if (known.data.guid.prefix != participant) continue;
      for (const auto& locator : {known.data.metatraffic_unicast_locator, known.data.default_unicast_locator}) {
        if (locator) ports.insert(static_cast<std::uint16_t>(locator->port));
      }
    }
    return ports;
  }

 private:
  std::shared_ptr<DcpsRuntime> runtime_;
};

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
  std::uint32_t recorded = 0;            // frames on the bridge's file
};
// Sends its datagrams, once.
using Forgery = std::function<void(const Target&)>;

struct StreamRun {
  std::string name;
  std::optional<Target> target;  // set once the forgery went out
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
  Target target;
  const bool mid_stream = poll_until(
      [&] {
        target.recorded = static_cast<std::uint32_t>(bridge.seqs_on_file().size());
        const auto writers = observer.writers();
        if (target.recorded < kForgedAfter || writers.size() != 1) return false;
        target.writer = writers.front();
        const auto readers = observer.readers();
        if (readers.size() != 1) return false;
        target.bridge_ports = observer.unicast_ports(readers.front().prefix);
        return !target.bridge_ports.empty();
      },
      30s);
  if (mid_stream) {
    forgery(target);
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
  ASSERT_TRUE(run.target.has_value()) << run.name << ": the stream never reached frame " << kForgedAfter;
  EXPECT_EQ(runs_of(run.bridge.seqs), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, kFrames}}))
      << run.name << ": recorded" << describe(runs_of(run.bridge.seqs));
  expect_bridge_said(run, run.bridge.seqs.size(), 0);
  EXPECT_EQ(run.replay.status, 0) << run.name << ": " << run.replay.err;
}

// A HEARTBEAT whose first = last is number, from the address.
Forgery heartbeat_at(const char* from, std::function<std::uint32_t(const Target&)> number) {
  return [from, number](const Target& target) {
    const auto at = number(target);
    send_from(from, target.bridge_ports,
              forge::forged_heartbeat(target.writer.prefix, target.writer.entity_id, 1000, at, at));
  };
}
std::uint32_t ahead_within(const Target& target) { return target.recorded + kHeartbeatAhead; }
std::uint32_t past_the_stream(const Target&) { return kPastTheStream; }

// A GAP over kGapLength numbers kGapLead ahead, from the address.
Forgery gap_ahead(const char* from) {
  return [from](const Target& target) {
    const std::uint32_t first = target.recorded + kGapLead;
    send_from(from, target.bridge_ports,
                     forge::forged_gap(target.writer.prefix, target.writer.entity_id, first, first + kGapLength));
  };
}

// Four HEARTBEATs, each first = last 2^20 - 2 beyond the one before: each
// within a far skip of the last one's claim.
Forgery chained_far_heartbeats(const char* from) {
  return [from](const Target& target) {
    constexpr std::int64_t kStep = trellic_rtps::reliable_reader::kFarSkip - 2;
    for (std::uint32_t i = 1; i <= 4; ++i) {
      const std::int64_t at = target.recorded + i * kStep;
      send_from(from, target.bridge_ports,
                       forge::forged_heartbeat(target.writer.prefix, target.writer.entity_id, 1000 + i, at, at));
      std::this_thread::sleep_for(20ms);
    }
  };
}

// The writer's departure, the next announcement of its participant's SEDP
// publications writer (the first announced the writer).
Forgery writer_departure(const char* from) {
  return [from](const Target& target) {
    send_from(from, target.bridge_ports, forge::forged_writer_departure(target.writer, 2));
  };
}

Forgery participant_departure(const char* from) {
  return [from](const Target& target) {
    send_from(from, target.bridge_ports, forge::forged_participant_departure(target.writer.prefix));
  };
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
        {Case::kStrangersHeartbeatAhead, "a stranger's HEARTBEAT 300 ahead", heartbeat_at(kStranger, ahead_within)},
        {Case::kStrangersHeartbeatPastTheStream, "a stranger's HEARTBEAT past the stream",
         heartbeat_at(kStranger, past_the_stream)},
        {Case::kStrangersGap, "a stranger's GAP", gap_ahead(kStranger)},
        {Case::kStrangersChainedFarHeartbeats, "a stranger's chained far HEARTBEATs",
         chained_far_heartbeats(kStranger)},
        {Case::kStrangersWriterDeparture, "a stranger's SEDP dispose of the writer", writer_departure(kStranger)},
        {Case::kStrangersParticipantDeparture, "a stranger's SPDP dispose of the participant",
         participant_departure(kStranger)},
        {Case::kOwnHeartbeatAhead, "the writer's HEARTBEAT 300 ahead", heartbeat_at(kWritersAddress, ahead_within)},
        {Case::kOwnHeartbeatPastTheStream, "the writer's HEARTBEAT past the stream",
         heartbeat_at(kWritersAddress, past_the_stream)},
        {Case::kOwnGap, "the writer's GAP", gap_ahead(kWritersAddress)},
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

TEST_F(ForgedStream, TheWritersOwnGapSkipsAndCountsExactly) {
  const StreamRun& run = run_of(Case::kOwnGap);
  ASSERT_TRUE(run.target.has_value()) << run.name << ": the stream never reached frame " << kForgedAfter;
  const std::uint32_t first = run.target->recorded + kGapLead;
  EXPECT_EQ(runs_of(run.bridge.seqs),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, first - 1}, {first + kGapLength, kFrames}}))
      << "recorded" << describe(runs_of(run.bridge.seqs));
  expect_bridge_said(run, run.bridge.seqs.size(), kGapLength);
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
