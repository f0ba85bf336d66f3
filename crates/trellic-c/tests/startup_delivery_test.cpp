// Participants started together through the C-callable functions, as
// applications start them: each waits until its writer is matched with every
// other participant's reader and then writes. Every reader must take every
// sample written after that wait returned, in order and from the first on.
// Runs inside a network namespace of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "trellic.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSamplesPerWriter = 40;
constexpr auto kMatchLimit = 30s;
constexpr std::uint64_t kMatchSliceMs = 100;
constexpr auto kTakeLimit = 30s;

struct Sample {
  std::int32_t writer;
  std::int32_t seq;  // from 1
};

// What one participant's reader took of each writer, in order of taking.
using Taken = std::vector<std::vector<std::int32_t>>;

// What one participant's thread found; the test's thread checks it.
struct Outcome {
  bool created = false;  // runtime, writer and reader
  std::int32_t matched = TRELLIC_FAILED;
  int failed_writes = 0;
  Taken taken;
};

// What the participants of one round share.
struct Round {
  explicit Round(int count) : participants(count) {}
  const int participants;
  // How many have taken everything (or given up).
  std::atomic<int> done{0};
  // Set by a participant that could not start or match: the others then
  // stop waiting for it.
  std::atomic<bool> failed{false};
};

void take_all(TrellicReader* reader, Taken& taken) {
  while (true) {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    if (trellic_reader_take(reader, &data, &length) != TRELLIC_OK || data == nullptr) return;
    if (length == sizeof(Sample)) {
      Sample sample;
      std::memcpy(&sample, data, sizeof sample);
      if (sample.writer >= 0 && static_cast<std::size_t>(sample.writer) < taken.size()) {
        taken[sample.writer].push_back(sample.seq);
      }
    }
    if (length > 0) std::free(data);
  }
}

bool has_all(const Taken& taken, int self) {
  for (std::size_t w = 0; w < taken.size(); ++w) {
    if (static_cast<int>(w) != self && taken[w].size() < kSamplesPerWriter) return false;
  }
  return true;
}

// One participant. Its runtime stays until every participant has taken
// everything (done counts them), so no writer leaves before its readers have
// acknowledged what it wrote. It asserts nothing: outcome tells the test's
// thread what happened.
void participate(int index, Round& round, Outcome& outcome) {
  outcome.taken.assign(round.participants, {});
  const auto limit = Clock::now() + kMatchLimit + kTakeLimit;
  TrellicRuntime* runtime = trellic_runtime_create(0);
  TrellicWriter* writer = trellic_writer_create(runtime, "StartedTogether", "Probe", 1);
  TrellicReader* reader = trellic_reader_create(runtime, "StartedTogether", "Probe", 1);
  outcome.created = runtime != nullptr && writer != nullptr && reader != nullptr;
  // In slices, so that a participant that failed does not hold the others
  // for the whole match time.
  const auto match_limit = Clock::now() + kMatchLimit;
  while (outcome.created && outcome.matched != TRELLIC_OK && !round.failed.load() && Clock::now() < match_limit) {
    outcome.matched = trellic_writer_wait_for_matched(writer, round.participants - 1, kMatchSliceMs);
  }
  if (outcome.matched != TRELLIC_OK) {
    round.failed.store(true);
  } else {
    for (std::int32_t seq = 1; seq <= kSamplesPerWriter; ++seq) {
      const Sample sample{index, seq};
      if (trellic_writer_write(writer, reinterpret_cast<const std::uint8_t*>(&sample), sizeof sample) != TRELLIC_OK) {
        ++outcome.failed_writes;
      }
      take_all(reader, outcome.taken);
      std::this_thread::sleep_for(1ms);
    }
    while (!has_all(outcome.taken, index) && !round.failed.load() && Clock::now() < limit) {
      take_all(reader, outcome.taken);
      std::this_thread::sleep_for(1ms);
    }
  }
  round.done.fetch_add(1);
  while (round.done.load() < round.participants && !round.failed.load() && Clock::now() < limit) {
    std::this_thread::sleep_for(5ms);
  }
  trellic_reader_destroy(reader);
  trellic_writer_destroy(writer);
  trellic_runtime_destroy(runtime);
}

TEST(StartupDelivery, EveryReaderTakesEverySampleWrittenAfterTheMatchWaitReturned) {
  // Small enough for a two-core machine: each participant runs five threads.
  constexpr int kParticipants = 6;
  std::vector<int> expected(kSamplesPerWriter);
  for (int i = 0; i < kSamplesPerWriter; ++i) expected[i] = i + 1;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Round shared(kParticipants);
    std::vector<Outcome> outcomes(kParticipants);
    std::vector<std::thread> threads;
    for (int i = 0; i < kParticipants; ++i) {
      threads.emplace_back([&, i] { participate(i, shared, outcomes[i]); });
    }
    for (auto& thread : threads) thread.join();
    for (int r = 0; r < kParticipants; ++r) {
      ASSERT_TRUE(outcomes[r].created) << "participant " << r;
      ASSERT_EQ(outcomes[r].matched, TRELLIC_OK) << "participant " << r;
      EXPECT_EQ(outcomes[r].failed_writes, 0) << "participant " << r;
      for (int w = 0; w < kParticipants; ++w) {
        if (w == r) continue;
        EXPECT_EQ(outcomes[r].taken[w], expected) << "reader " << r << ", writer " << w;
      }
    }
  }
}

}  // namespace
