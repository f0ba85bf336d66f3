// A process held to two cores: its takes read the user socket themselves
// (the receive thread waits for its turn and stands aside while takes keep
// the socket empty). Every sample must still arrive whole and in order,
// whether the program takes all the time or stops taking for a while.
// Runs inside a network namespace of its own.

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "trellic/trellic-c/handles.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr char kTopic[] = "shared/receive";
constexpr char kType[] = "Bytes";
constexpr std::uint64_t kMatchTimeoutMs = 10000;
constexpr auto kLimit = 20s;

// Holds the calling thread, and so the runtimes it starts, to at most two
// of its cores for the test's life.
class TwoCores {
 public:
  TwoCores() {
    CPU_ZERO(&before_);
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &two);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof two, &two);
  }
  ~TwoCores() { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

// Sample n: n octets from 8 up (every 50th above one datagram), each the
// low octet of n plus its position.
Bytes sample(std::uint32_t n) {
  Bytes bytes(n % 50 == 0 ? 100'000 : 8 + n % 300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(n + i);
  return bytes;
}

// Takes what the channel holds into taken.
void take_all(TrellicReader* reader, std::vector<Bytes>& taken) {
  while (true) {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    if (trellic_reader_take(reader, &data, &length) != TRELLIC_OK || data == nullptr) return;
    taken.emplace_back(data, data + length);
    if (length > 0) std::free(data);
  }
}

TEST(SharedReceive, TakesReceiveThemselvesAndEverySampleArrivesInOrderAlsoWhenTakingStops) {
  TwoCores held;
  TrellicRuntime* publishing = trellic_runtime_create(0);
  TrellicRuntime* subscribing = trellic_runtime_create(0);
  ASSERT_NE(publishing, nullptr);
  ASSERT_NE(subscribing, nullptr);
  TrellicWriter* writer = trellic_writer_create(publishing, kTopic, kType, 1);
  TrellicReader* reader = trellic_reader_create(subscribing, kTopic, kType, 1);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(trellic_writer_wait_for_matched(writer, 1, kMatchTimeoutMs), TRELLIC_OK);

  std::vector<Bytes> taken;
  std::uint32_t written = 0;
  auto write_next = [&] {
    const Bytes bytes = sample(++written);
    return trellic_writer_write(writer, bytes.data(), bytes.size()) == TRELLIC_OK;
  };

  // A take that finds the channel empty reads the socket itself. Takes in
  // quick succession that find it empty too make the receive thread stand
  // aside (once it has handled what it was woken for): after a write, the
  // reader's runtime then receives on the program's thread. The writer may
  // hold a sample back for a moment, so the takes keep looking a while.
  bool take_received = false;
  for (int attempt = 0; attempt < 200 && !take_received; ++attempt) {
    for (int empty_takes = 0; empty_takes < 3; ++empty_takes) take_all(reader, taken);
    ASSERT_TRUE(write_next());
    const auto looking_until = Clock::now() + 5ms;
    while (!take_received && Clock::now() < looking_until) {
      take_received = reader->runtime->receive_queued_user_traffic();
    }
  }
  EXPECT_TRUE(take_received);

  // Writing while taking all the time.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(write_next());
    take_all(reader, taken);
  }
  // The program stops taking: the receive thread takes over, so the writer
  // hears every acknowledgement while the samples wait in the channel.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(write_next());
  const auto end = Clock::now() + kLimit;
  while (trellic_writer_unacknowledged(writer) != 0 && Clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(trellic_writer_unacknowledged(writer), 0);
  while (taken.size() < written && Clock::now() < end) {
    take_all(reader, taken);
    std::this_thread::sleep_for(100us);
  }

  ASSERT_EQ(taken.size(), written);
  for (std::uint32_t n = 1; n <= written; ++n) ASSERT_EQ(taken[n - 1], sample(n)) << "sample " << n;

  trellic_reader_destroy(reader);
  trellic_writer_destroy(writer);
  trellic_runtime_destroy(subscribing);
  trellic_runtime_destroy(publishing);
}

}  // namespace
