// First contact between a reliable writer process and a reliable reader
// process while a tenth of all UDP datagrams is dropped on input (iptables in
// the test's own network namespace): the writer's wait for a matched reader
// must succeed and the reader must take every sample, in order. One lost
// datagram in the first exchange is enough to break a writer that introduces
// itself only once, so the contact is repeated many times, several at once,
// each in a domain of its own. Skipped where iptables cannot change the
// namespace's rules.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "trellic/testing/run_program.hpp"
#include "mark_directory.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_testing::ProgramResult;

constexpr int kRuns = 24;
// Four at once: with more, a machine of two cores starves the processes'
// threads for over a second, which the writer takes for a reader that
// stopped answering (and stops keeping samples for), not a lossy network.
constexpr int kRunsAtOnce = 4;
constexpr const char* kSamples = "300";
// The writer's wait for a matched reader, and its wait for the reader to
// take everything; the reader waits a little longer than both together.
constexpr const char* kWriterWaitMs = "20000";
constexpr const char* kReaderWaitMs = "30000";
constexpr auto kProcessLimit = 60s;

bool run_iptables(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"iptables", "-w"});
  return trellic_testing::run_program(arguments, {.timeout = 10s}).status == 0;
}

struct Contact {
  ProgramResult writer;
  ProgramResult reader;
};

// A writer and a reader started together on a domain that no other run uses.
Contact first_contact(int run) {
  MarkDirectory marks("first-contact-" + std::to_string(run));
  const std::string domain = std::to_string(run + 1);
  auto start = [&](const char* role, const char* wait_ms) {
    const std::vector<std::string> arguments = {
        TRELLIC_COUNTED_STREAM_PEER, role, domain, "FirstContact", kSamples, wait_ms, marks.path().string()};
    return std::async(std::launch::async, [arguments] {
      return trellic_testing::run_program(arguments, {.timeout = kProcessLimit});
    });
  };
  auto writer = start("write", kWriterWaitMs);
  auto reader = start("read", kReaderWaitMs);
  return {writer.get(), reader.get()};
}

TEST(FirstContactAtTenPercentLoss, EveryWriterFindsItsReaderAndEverySampleArrivesInOrder) {
  if (!run_iptables({"-A", "INPUT", "-p", "udp", "-m", "statistic", "--mode", "random", "--probability", "0.1", "-j",
                     "DROP"})) {
    GTEST_SKIP() << "iptables cannot change this namespace's rules";
  }
  std::vector<Contact> contacts(kRuns);
  std::atomic<int> next_run{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kRunsAtOnce; ++w) {
    workers.emplace_back([&] {
      for (int run = next_run++; run < kRuns; run = next_run++) contacts[run] = first_contact(run);
    });
  }
  for (auto& worker : workers) worker.join();
  run_iptables({"-F", "INPUT"});

  const std::string all_taken = std::string("took ") + kSamples + "\n";
  int failed_runs = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Contact& c = contacts[run];
    const bool ok = c.writer.status == 0 && c.writer.out == "matched: 0\n" && c.reader.status == 0 &&
                    c.reader.out == all_taken;
    failed_runs += ok ? 0 : 1;
    EXPECT_TRUE(ok) << "run " << run << "\nwriter (status " << c.writer.status << "): " << c.writer.out
                    << c.writer.err << "reader (status " << c.reader.status << "): " << c.reader.out << c.reader.err;
  }
  EXPECT_EQ(failed_runs, 0) << "of " << kRuns << " runs";
}

}  // namespace
