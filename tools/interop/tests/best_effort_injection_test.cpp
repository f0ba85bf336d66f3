// trellic-replay --inject of a steady stream of fragmented frames to a
// best-effort reader of each peer stack. Such a reader sends no
// acknowledgements and the peer's socket buffer holds only about two of
// these samples, so a writer that holds the stream back and then sends what
// piled up at once loses samples at the reader. The measure is the peer's
// own best-effort writer: at the same size and pace, to the same kind of
// reader in the same run, the injection must lose no more than it does.
// One lossy run of each says little, so both run several times, in turns.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "test_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;

// Above one datagram: every sample is sent in fragments.
constexpr std::uint32_t kSize = 100'000;
// How long a reader waits for the last sample; a stream that loses it ends
// there. The longest stream lasts 2 s.
constexpr const char* kReaderWaitMs = "10000";
constexpr auto kReaderLimit = 20s;
// Runs of each writer, taken in turns so that both meet the same load. A
// writer that holds the stream back and sends it in bursts loses most of
// each burst, tens of samples a run; two runs of one paced writer differ by
// a sample or two. So the injection may lose one sample a run more than the
// stack's own writer, in total over the runs, and no more.
constexpr std::uint32_t kRuns = 3;

struct Case {
  const char* name;
  bool second_stack;
  std::uint32_t count;
  std::uint32_t interval_ms;
};

constexpr Case kCases[] = {
    {"first_40_every_50ms", false, 40, 50},
    {"first_100_every_10ms", false, 100, 10},
    {"second_40_every_50ms", true, 40, 50},
    {"second_100_every_10ms", true, 100, 10},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

PeerProgram program_of(const Case& c) { return c.second_stack ? second_peer() : first_peer(); }

std::vector<std::string> best_effort_reader(const Case& c, const std::string& topic) {
  return {"subscribe", topic, std::to_string(c.count), kReaderWaitMs, "best-effort"};
}

// The numbers of the samples the reader printed, each of which must be intact.
std::set<std::uint32_t> intact_samples(const trellic_testing::ProgramResult& reader) {
  std::set<std::uint32_t> seqs;
  for (const auto& line : sample_lines(reader.out)) {
    EXPECT_TRUE(line.ends_with(" ok")) << line;
    std::istringstream fields(line.substr(std::string("sample ").size()));
    std::uint32_t seq = 0;
    fields >> seq;
    seqs.insert(seq);
  }
  return seqs;
}

// "3 17 18" for the samples of 1..count missing from received, or "none".
std::string missing_from(const std::set<std::uint32_t>& received, std::uint32_t count) {
  std::string missing;
  for (std::uint32_t seq = 1; seq <= count; ++seq) {
    if (!received.contains(seq)) missing += (missing.empty() ? "" : " ") + std::to_string(seq);
  }
  return missing.empty() ? "none" : missing;
}

// What the stack's own best-effort writer, writing at the case's pace,
// delivers to a best-effort reader of the stack.
std::set<std::uint32_t> delivered_by_own_writer(const Case& c, const std::string& topic) {
  PeerProcess reader(program_of(c), best_effort_reader(c, topic), kReaderLimit);
  EXPECT_TRUE(reader.wait_ready(8s));
  PeerProcess writer(program_of(c),
                     {"--interval", std::to_string(c.interval_ms), "publish", topic, std::to_string(c.count),
                      std::to_string(kSize), "10000", "best-effort"},
                     20s);
  const auto written = writer.finish();
  EXPECT_EQ(written.status, 0) << written.out << written.err;
  return intact_samples(reader.finish());
}

// What trellic-replay --inject of the same stream delivers to the same kind
// of reader.
std::set<std::uint32_t> delivered_by_injection(const Case& c, const std::string& topic) {
  ScratchDir dir;
  const auto file = dir.path() / "stream.trlcrec";
  write_recording(file, {{topic, kKeyed.type_name}},
                  paced_samples(0, c.count, kSize, 0, std::int64_t{c.interval_ms} * 1'000'000));
  PeerProcess reader(program_of(c), best_effort_reader(c, topic), kReaderLimit);
  EXPECT_TRUE(reader.wait_ready(8s));
  trellic_testing::ProgramOptions options;
  options.timeout = 20s;
  const auto replayed = trellic_testing::run_program({TRELLIC_REPLAY, "replay", file.string(), "--inject"}, options);
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  return intact_samples(reader.finish());
}

class BestEffortReaderOfInjection : public ::testing::TestWithParam<Case> {};

TEST_P(BestEffortReaderOfInjection, GetsAtLeastWhatItsOwnStacksWriterDelivers) {
  const Case& c = GetParam();
  if (program_of(c).path.empty()) GTEST_SKIP() << (c.second_stack ? kSecondPeerMissing : kPeerMissing);
  const std::string topic = std::string("interop/best_effort/") + c.name;
  std::uint32_t own_total = 0;
  std::uint32_t injected_total = 0;
  std::string runs;
  for (std::uint32_t run = 1; run <= kRuns; ++run) {
    const std::string suffix = "/" + std::to_string(run);
    const auto own = delivered_by_own_writer(c, topic + "/own" + suffix);
    const auto injected = delivered_by_injection(c, topic + "/injected" + suffix);
    own_total += static_cast<std::uint32_t>(own.size());
    injected_total += static_cast<std::uint32_t>(injected.size());
    runs += "\nrun " + std::to_string(run) + ": own writer missed " + missing_from(own, c.count) +
            "; injection missed " + missing_from(injected, c.count);
  }
  ASSERT_GT(own_total, 0u) << "the stack's own writer delivered nothing: no measure to hold the injection to";
  EXPECT_GE(injected_total + kRuns, own_total) << "of " << kRuns << " x " << c.count << " samples the stack's own writer delivered "
                                               << own_total << ", the injection " << injected_total << runs;
  RecordProperty("own_writer_delivered", static_cast<int>(own_total));
  RecordProperty("injection_delivered", static_cast<int>(injected_total));
}

INSTANTIATE_TEST_SUITE_P(Interop, BestEffortReaderOfInjection, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trellic_interop
