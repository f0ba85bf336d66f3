// Samples written in one process and taken in another, through the
// C-callable functions of both: every size arrives whole, once and in order,
// whichever process starts first and when a third participant joins the
// topic in the middle of a stream. Runs inside a network namespace of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "trellic/testing/eventually.hpp"
#include "trellic/testing/run_program.hpp"
#include "mark_directory.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_testing::ProgramResult;

constexpr const char* kWaitMs = "10000";

std::future<ProgramResult> start_peer(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), TRELLIC_SAMPLE_PEER);
  return std::async(std::launch::async, [arguments] {
    trellic_testing::ProgramOptions options;
    options.timeout = 30s;
    return trellic_testing::run_program(arguments, options);
  });
}

std::future<ProgramResult> start_publisher(const std::string& topic, const std::string& plan,
                                           const MarkDirectory& marks) {
  return start_peer({"publish", "7", topic, plan, kWaitMs, marks.path().string()});
}

std::future<ProgramResult> start_subscriber(const std::string& topic, const std::string& expect) {
  return start_peer({"subscribe", "7", topic, expect, kWaitMs});
}

// A subscriber that leaves the mark "reading" once its reader exists.
std::future<ProgramResult> start_marked_subscriber(const std::string& topic, const std::string& expect,
                                                   const MarkDirectory& marks) {
  return start_peer({"subscribe", "7", topic, expect, kWaitMs, marks.path().string()});
}

// Whether the peer left the mark within the wait a peer is given.
bool marked(const MarkDirectory& marks, const char* mark) {
  return trellic_testing::eventually([&] { return std::filesystem::exists(marks.path() / mark); }, 10s);
}

// Its participant starts at once, its reader in the middle of the stream.
std::future<ProgramResult> start_late_subscriber(const std::string& topic, const MarkDirectory& marks) {
  return start_marked_subscriber(topic, "stream-tail", marks);
}

TEST(TwoProcesses, SamplesOfNoneAHundredAndAHundredKibiOctetsArriveWholeOnceAndInOrder) {
  for (const bool subscriber_first : {true, false}) {
    SCOPED_TRACE(subscriber_first ? "subscriber first" : "publisher first");
    MarkDirectory marks("samples-sizes");
    std::future<ProgramResult> publisher;
    std::future<ProgramResult> subscriber;
    // The second process starts once the first one's endpoint exists.
    if (subscriber_first) {
      subscriber = start_marked_subscriber("Sizes", "sizes", marks);
      EXPECT_TRUE(marked(marks, "reading"));
      publisher = start_publisher("Sizes", "sizes", marks);
    } else {
      publisher = start_publisher("Sizes", "sizes", marks);
      EXPECT_TRUE(marked(marks, "writing"));
      subscriber = start_subscriber("Sizes", "sizes");
    }
    const ProgramResult taken = subscriber.get();
    const ProgramResult written = publisher.get();
    EXPECT_EQ(written.status, 0) << written.out << written.err;
    EXPECT_EQ(written.out, "matched: 0\nacknowledged\n") << written.err;
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(taken.out, "ok\n") << taken.err;
  }
}

TEST(TwoProcesses, AReaderJoiningMidStreamCostsTheFirstSubscriberNothing) {
  MarkDirectory marks("samples-stream");
  auto first = start_subscriber("Stream", "stream");
  auto publisher = start_publisher("Stream", "stream", marks);
  // The late reader's announcement makes the publisher and the first
  // subscriber match every endpoint again while samples are in flight.
  auto late = start_late_subscriber("Stream", marks);

  const ProgramResult whole = first.get();
  const ProgramResult tail = late.get();
  const ProgramResult written = publisher.get();
  EXPECT_EQ(whole.out, "ok\n") << whole.err;
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(tail.out, "ok\n") << tail.err;
  EXPECT_EQ(tail.status, 0);
  EXPECT_EQ(written.out, "matched: 0\nacknowledged\n") << written.err;
}

}  // namespace
