// A reliable stream between two participants of one domain under faults
// that iptables makes in the test's own network namespace: datagram loss,
// and a reader whose acknowledgements never reach its writer. Skipped where
// iptables cannot change the namespace's rules.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/testing/run_program.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using Bytes = std::vector<std::uint8_t>;
using Receiver = trellic_dcps::sample_channel::Receiver<UserSample>;

const GuidPrefix kWriterPrefix{{0xA1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const GuidPrefix kReaderPrefix{{0xB1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Adds one rule to the INPUT chain; false when iptables refuses.
bool add_input_rule(const std::vector<std::string>& rule) {
  std::vector<std::string> argv{"iptables", "-w", "-A", "INPUT"};
  argv.insert(argv.end(), rule.begin(), rule.end());
  return trellic_testing::run_program(argv, {.timeout = 10s}).status == 0;
}

void flush_input_rules() { (void)trellic_testing::run_program({"iptables", "-w", "-F", "INPUT"}, {.timeout = 10s}); }

// A writer and a reader on one topic in two participants, matched both ways.
struct MatchedPair {
  std::shared_ptr<DcpsRuntime> publisher;
  std::shared_ptr<DcpsRuntime> subscriber;
  EntityId writer;
  EntityId reader;
  Receiver samples;

  static MatchedPair start(RuntimeConfig publisher_config = {}) {
    RuntimeConfig frequent;
    frequent.spdp_period = {0, 100'000'000};
    publisher_config.spdp_period = frequent.spdp_period;
    auto publisher = DcpsRuntime::start(0, kWriterPrefix, publisher_config).value();
    auto subscriber = DcpsRuntime::start(0, kReaderPrefix, frequent).value();
    UserWriterConfig writer_config;
    writer_config.topic_name = "Stream";
    writer_config.type_name = "Bytes";
    const EntityId writer = publisher->register_user_writer(writer_config).value();
    UserReaderConfig reader_config;
    reader_config.topic_name = "Stream";
    reader_config.type_name = "Bytes";
    auto [reader, samples] = subscriber->register_user_reader(reader_config).value();
    return {std::move(publisher), std::move(subscriber), writer, reader, std::move(samples)};
  }

  bool matched() const {
    return publisher->user_writer_matched_count(writer) == 1 && subscriber->user_reader_matched_count(reader) > 0;
  }
};

// Sample i: its number in the first four octets, then filler, mixed sizes.
Bytes sample(std::uint32_t i) {
  static constexpr std::size_t kSizes[] = {100, 1'000, 20'000, 4'000, 300, 9'000};
  Bytes bytes(kSizes[i % std::size(kSizes)], static_cast<std::uint8_t>(i));
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return bytes;
}

std::uint32_t number_of(const std::vector<std::uint8_t>& payload) {
  std::uint32_t n = 0;
  for (int k = 0; k < 4 && k < static_cast<int>(payload.size()); ++k) n |= std::uint32_t{payload[k]} << (8 * k);
  return n;
}

TEST(FlowControl, AStreamAtTenPercentLossArrivesWholeAndInOrder) {
  MatchedPair pair = MatchedPair::start();
  ASSERT_TRUE(eventually([&] { return pair.matched(); }, 10s));
  if (!add_input_rule({"-p", "udp", "-m", "statistic", "--mode", "random", "--probability", "0.1", "-j", "DROP"})) {
    GTEST_SKIP() << "iptables cannot change this namespace's rules";
  }
  constexpr std::uint32_t kSamples = 1500;
  // As fast as the writer lets it: every write returns once the window has room.
  auto writing = std::async(std::launch::async, [&] {
    for (std::uint32_t i = 0; i < kSamples; ++i) {
      if (!pair.publisher->write_user_sample(pair.writer, sample(i))) return false;
    }
    return true;
  });
  std::vector<std::uint32_t> mismatched;
  std::uint32_t next = 0;
  const bool complete = eventually(
      [&] {
        while (auto taken = pair.samples.try_recv()) {
          const auto* data = std::get_if<UserSample::Data>(&taken->value);
          if (data == nullptr) continue;
          const Bytes expected = sample(next);
          if (data->payload != expected) mismatched.push_back(number_of(data->payload));
          ++next;
        }
        return next >= kSamples;
      },
      60s);
  flush_input_rules();
  ASSERT_EQ(writing.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(writing.get());
  EXPECT_TRUE(complete) << "received " << next << " of " << kSamples;
  EXPECT_EQ(next, kSamples);
  EXPECT_TRUE(mismatched.empty()) << "first sample out of place: " << mismatched.front();
}

TEST(FlowControl, AReaderThatStopsAcknowledgingStopsHoldingItsWriterBack) {
  RuntimeConfig short_bound;
  short_bound.silent_reader_bound = {0, 300'000'000};
  MatchedPair pair = MatchedPair::start(short_bound);
  ASSERT_TRUE(eventually([&] { return pair.matched(); }, 10s));
  // Nothing reaches the writer's user socket: no acknowledgement at all.
  const auto writer_port = std::to_string(pair.publisher->bound_locators().user_unicast.port);
  if (!add_input_rule({"-p", "udp", "--dport", writer_port, "-j", "DROP"})) {
    GTEST_SKIP() << "iptables cannot change this namespace's rules";
  }
  auto silent = [&] {
    return RuntimeProbe::with_writer_slot(*pair.publisher, pair.writer, [](const UserWriterSlot& slot) {
             return slot.writer.reader_proxies().front().silent;
           }).value_or(false);
  };
  // Four windows' worth: without the bound the writer would wait forever.
  auto writing = std::async(std::launch::async, [&] {
    const Bytes payload(8'000, 0x5A);
    for (int i = 0; i < 256; ++i) {
      if (!pair.publisher->write_user_sample(pair.writer, payload)) return false;
    }
    return true;
  });
  const bool finished = writing.wait_for(30s) == std::future_status::ready;
  EXPECT_TRUE(finished);
  if (finished) {
    EXPECT_TRUE(writing.get());
  }
  EXPECT_TRUE(silent());
  // Silent, it keeps its place: the history holds what it has not acknowledged.
  EXPECT_TRUE(RuntimeProbe::with_writer_slot(*pair.publisher, pair.writer, [](const UserWriterSlot& slot) {
    EXPECT_LE(slot.writer.history().min_sn().value_or(0), slot.writer.reader_proxies().front().acked_sn + 1);
  }));
  // Acknowledging again makes it count again, and it is repaired: nothing is given up.
  flush_input_rules();
  EXPECT_TRUE(eventually([&] { return !silent(); }, 10s));
  if (!finished) writing.wait();
  auto all_acknowledged = [&] {
    return RuntimeProbe::with_writer_slot(*pair.publisher, pair.writer, [](const UserWriterSlot& slot) {
             return slot.writer.reader_proxies().front().acked_sn == slot.writer.last_sn() &&
                    slot.writer.samples_given_up() == 0;
           }).value_or(false);
  };
  EXPECT_TRUE(eventually(all_acknowledged, 10s));
}

}  // namespace
