// trellic-recorder-bridge on a live domain, inside a network namespace of its
// own, while a forger that knows the publisher's GUID sends it a HEARTBEAT
// and a GAP that would skip a billion samples ahead, and later a sample a
// billion ahead followed by a HEARTBEAT that reaches just that far. The bridge
// refuses them all: the real stream goes on being recorded, and since no
// sample was lost the recording is reported complete (status 0). Likewise
// when the forged sample and HEARTBEAT come ten times a second for seconds
// while the publisher keeps writing. A HEARTBEAT or sample from an address
// the publisher never announced, claiming numbers 2^20 - 1 past its last,
// costs nothing either when the publisher leaves, and a HEARTBEAT or GAP
// from there within reach (300 ahead, over the next 100, four chained ones)
// skips nothing; the same HEARTBEAT from the publisher's own address is
// counted as what the writer took along.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "trellic/recorder-bridge/testing/forged_datagrams.hpp"
#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/recorder/reader.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/testing/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_dcps::runtime::DcpsRuntime;
using trellic_dcps::runtime::RuntimeConfig;
using trellic_dcps::runtime::RuntimeProbe;
using trellic_dcps::runtime::UserWriterConfig;
using trellic_dcps::runtime::UserWriterSlot;
using trellic_recorder_bridge::testing::BackgroundProgram;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::GuidPrefix;

constexpr char kTopic[] = "spoof/stream";
constexpr char kType[] = "Stream";
constexpr std::int64_t kFarAhead = 1'000'000'000;
const GuidPrefix kPublisher{{0x51, 0x50, 0x4F, 0x4F, 0x46, 0x45, 0x44, 0x00, 0x00, 0x00, 0x00, 0x01}};

// Forgeries in the publisher's name: far ahead unless numbered otherwise.
std::vector<std::uint8_t> forged_heartbeat(const EntityId& writer, std::uint32_t count, std::int64_t first = kFarAhead,
                                           std::int64_t last = kFarAhead) {
  return trellic_recorder_bridge::testing::forged_heartbeat(kPublisher, writer, count, first, last);
}
std::vector<std::uint8_t> forged_data(const EntityId& writer, std::int64_t sn = kFarAhead) {
  return trellic_recorder_bridge::testing::forged_data(kPublisher, writer, sn);
}
// Everything from the next sample up to a billion ahead (or before end) is
// irrelevant.
std::vector<std::uint8_t> forged_gap(const EntityId& writer, std::int64_t next, std::int64_t end = kFarAhead) {
  return trellic_recorder_bridge::testing::forged_gap(kPublisher, writer, next, end);
}

// Sent from the address from (by default the loopback address the publisher
// announced) to every bound port: the bridge's sockets are among them,
// wherever the system put them.
void send_everywhere(const std::vector<std::uint8_t>& datagram, const char* from = "127.0.0.1") {
  ASSERT_TRUE(
      trellic_recorder_bridge::testing::send_from(from, trellic_recorder_bridge::testing::bound_udp_ports(), datagram))
      << from;
}

// The highest sample the bridge has acknowledged to the publisher's writer.
trellic_rtps::wire_types::SequenceNumber acknowledged(DcpsRuntime& publisher, const EntityId& writer) {
  const auto acked = RuntimeProbe::with_writer_slot(publisher, writer, [](UserWriterSlot& slot) {
    const auto& readers = slot.writer.reader_proxies();
    return readers.empty() ? 0 : readers.front().acked_sn;
  });
  return acked.value_or(0);
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many whole frames the bridge has written so far.
std::size_t frames_written(const std::string& path) {
  const auto bytes = file_bytes(path);
  trellic_recorder::reader::RecordReader reader(bytes);
  if (!reader.parse_header()) return 0;
  std::size_t count = 0;
  for (auto frame = reader.next_frame_view(); frame && *frame; frame = reader.next_frame_view()) ++count;
  return count;
}

// Sample seq's payload: its number in two octets, then two zeros.
std::vector<std::uint8_t> payload_of(std::uint32_t seq) {
  return {static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(seq >> 8), 0, 0};
}

// Stops the bridge and checks that it ended with status, recorded samples
// 1..count, in order, and counted dropped samples; said that it refused
// forgeries when refusals is set.
void expect_recording(BackgroundProgram& bridge, const std::string& out, const std::string& err, std::uint32_t count,
                      std::uint64_t dropped, bool refusals) {
  bridge.send(SIGINT);
  const auto ending = bridge.wait(20s);
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->status, dropped == 0 ? 0 : 1) << bridge.out();
  EXPECT_NE(bridge.out().find("recorder-bridge done: samples=" + std::to_string(count) +
                              " dropped=" + std::to_string(dropped) + " "),
            std::string::npos)
      << bridge.out();
  const auto err_bytes = file_bytes(err);
  const std::string said(err_bytes.begin(), err_bytes.end());
  if (dropped == 0) {
    EXPECT_EQ(said.find("dropped"), std::string::npos) << said;
  } else {
    EXPECT_NE(said.find("samples dropped, the recording is incomplete"), std::string::npos) << said;
  }
  if (refusals) {
    EXPECT_NE(said.find(" submessages refused as far ahead of their writer"), std::string::npos) << said;
    EXPECT_NE(said.find("(no sample lost)"), std::string::npos) << said;
  }

  const auto recording = trellic_recorder_bridge::testing::decode_recording(file_bytes(out));
  ASSERT_EQ(recording.frames.size(), count);
  for (std::uint32_t seq = 1; seq <= count; ++seq) EXPECT_EQ(recording.frames[seq - 1].payload, payload_of(seq));
}

// The same, once the bridge has recorded count samples while the publisher
// stays: complete and nothing dropped.
void expect_complete_recording(BackgroundProgram& bridge, DcpsRuntime& publisher, const std::string& out,
                               const std::string& err, std::uint32_t count) {
  expect_recording(bridge, out, err, count, 0, true);
  publisher.shutdown();
}

// The progress line the bridge prints every few seconds once it has written
// count frames and counted dropped samples.
std::string progress_line(const std::string& out, std::uint32_t count, std::uint64_t dropped) {
  const auto recording = trellic_recorder_bridge::testing::decode_recording_written_so_far(file_bytes(out));
  std::vector<std::uint8_t> header;
  recording.header.write(header);
  return "  recorded=" + std::to_string(count) + " dropped=" + std::to_string(dropped) +
         " bytes=" + std::to_string(file_bytes(out).size() - header.size());
}

// A bridge recording the topic, in a directory of the test's own, and a
// publisher whose writer it has matched.
class BridgeSpoofedSkip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_);
    bridge_.emplace(std::vector<std::string>{BRIDGE_PATH, "--out", out_, "--topic", std::string(kTopic) + ":" + kType},
                    err_);
    auto started = DcpsRuntime::start(0, kPublisher, RuntimeConfig{});
    ASSERT_TRUE(started.has_value());
    publisher_ = *started;
    auto writer = publisher_->register_user_writer(UserWriterConfig{.topic_name = kTopic, .type_name = kType});
    ASSERT_TRUE(writer.has_value());
    writer_ = *writer;
    ASSERT_TRUE(bridge_->wait_for_line("recording... (Ctrl-C zum stoppen)", 20s));
    ASSERT_TRUE(
        trellic_testing::eventually([&] { return publisher_->user_writer_matched_count(writer_) == 1; }, 5000ms));
  }
  void TearDown() override {
    bridge_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Writes sample seq and waits until the bridge has acknowledged it.
  void write_and_wait(std::uint32_t seq) {
    ASSERT_TRUE(publisher_->write_user_sample(writer_, payload_of(seq)).has_value());
    ASSERT_TRUE(trellic_testing::eventually([&] { return acknowledged(*publisher_, writer_) >= seq; }, 5000ms))
        << seq;
  }
  void expect_complete(std::uint32_t count) {
    ASSERT_TRUE(trellic_testing::eventually([&] { return frames_written(out_) >= count; }, 10000ms));
    expect_complete_recording(*bridge_, *publisher_, out_, err_, count);
  }

  // A 1,000-sample stream, in steps of ten the bridge acknowledges (the
  // writer keeps 32), with claim(last) sent once the bridge has the first 300
  // (last: 300); then the publisher leaves. The bridge must have recorded
  // every sample and counted dropped, no more, once it has unmatched the
  // writer.
  template <typename Claim>
  void stream_claim_and_leave(Claim claim, std::uint64_t dropped) {
    constexpr std::uint32_t kCount = 1000;
    constexpr std::uint32_t kClaimAfter = 300;
    for (std::uint32_t seq = 1; seq <= kCount; ++seq) {
      ASSERT_TRUE(publisher_->write_user_sample(writer_, payload_of(seq)).has_value());
      if (seq % 10 == 0) {
        ASSERT_TRUE(trellic_testing::eventually([&] { return acknowledged(*publisher_, writer_) >= seq; }, 5000ms))
            << seq;
      }
      if (seq == kClaimAfter) claim(static_cast<std::int64_t>(seq));
    }
    ASSERT_TRUE(trellic_testing::eventually([&] { return frames_written(out_) >= kCount; }, 10000ms));
    // The bridge's progress line with every frame and nothing dropped, then
    // the publisher leaves: the next progress line, seconds later, comes well
    // after the bridge unmatched the writer and counted what it took along.
    ASSERT_TRUE(bridge_->wait_for_line(progress_line(out_, kCount, 0), 10s)) << bridge_->out();
    publisher_->shutdown();
    EXPECT_TRUE(bridge_->wait_for_line(progress_line(out_, kCount, dropped), 10s)) << bridge_->out();
    expect_recording(*bridge_, out_, err_, kCount, dropped, false);
  }

  const std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() /
      ("bridge_spoof_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
       std::to_string(::getpid()));
  const std::string out_ = (dir_ / "stream.trlcrec").string();
  const std::string err_ = (dir_ / "bridge.err").string();
  std::optional<BackgroundProgram> bridge_;
  std::shared_ptr<DcpsRuntime> publisher_;
  EntityId writer_;
};

TEST_F(BridgeSpoofedSkip, ForgedFarSkipsAreRefusedAndTheRecordingIsComplete) {
  constexpr std::uint8_t kCount = 30;
  for (std::uint8_t seq = 1; seq <= kCount; ++seq) {
    // Each sample is in the bridge before the next is written: the forgeries
    // come after it has met the writer, and between the samples.
    ASSERT_NO_FATAL_FAILURE(write_and_wait(seq));
    if (seq == 10) {
      send_everywhere(forged_heartbeat(writer_, 1000));
      send_everywhere(forged_gap(writer_, seq + 1));
    }
    if (seq == 20) {
      // The sample from an address the writer never announced must not
      // carry the reach of the HEARTBEAT behind it.
      send_everywhere(forged_data(writer_));
      send_everywhere(forged_heartbeat(writer_, 1001));
    }
  }
  expect_complete(kCount);
}

TEST_F(BridgeSpoofedSkip, ForgeriesRepeatedTenTimesASecondBesideALiveWriterAreRefused) {
  // A sample every 100 ms for three seconds, each once the bridge has it;
  // after each a forged sample and HEARTBEAT far ahead.
  constexpr std::uint8_t kCount = 30;
  for (std::uint8_t seq = 1; seq <= kCount; ++seq) {
    const auto due = std::chrono::steady_clock::now() + 100ms;
    ASSERT_NO_FATAL_FAILURE(write_and_wait(seq));
    send_everywhere(forged_data(writer_));
    send_everywhere(forged_heartbeat(writer_, 1000u + seq));
    // Paced by the clock, not by progress: the forgeries keep their rate.
    std::this_thread::sleep_until(due);
  }
  expect_complete(kCount);
}

// Numbers that a HEARTBEAT or sample from 127.0.0.3 alone shows (the
// publisher announced 127.0.0.1), 2^20 - 1 past the publisher's last, are no
// sample the publisher took along.
constexpr std::int64_t kReach = trellic_rtps::reliable_reader::kFarSkip - 1;

TEST_F(BridgeSpoofedSkip, AHeartbeatFromAnotherAddressCostsNothingWhenTheWriterLeaves) {
  stream_claim_and_leave(
      [&](std::int64_t last) { send_everywhere(forged_heartbeat(writer_, 1000, 1, last + kReach), "127.0.0.3"); }, 0);
}

TEST_F(BridgeSpoofedSkip, ASampleFromAnotherAddressCostsNothingWhenTheWriterLeaves) {
  stream_claim_and_leave([&](std::int64_t last) { send_everywhere(forged_data(writer_, last + kReach), "127.0.0.3"); },
                         0);
}

// A HEARTBEAT or GAP from 127.0.0.3 within reach of the publisher's last
// sample skips nothing: the publisher's own traffic is what it is judged by.
TEST_F(BridgeSpoofedSkip, AHeartbeatFromAnotherAddressSkipsNothing) {
  stream_claim_and_leave(
      [&](std::int64_t last) { send_everywhere(forged_heartbeat(writer_, 1000, last + 300, last + 300), "127.0.0.3"); },
      0);
}

TEST_F(BridgeSpoofedSkip, AGapFromAnotherAddressSkipsNothing) {
  stream_claim_and_leave([&](std::int64_t last) { send_everywhere(forged_gap(writer_, last + 1, last + 101), "127.0.0.3"); },
                         0);
}

// Each within reach of the one before: they must not chain.
TEST_F(BridgeSpoofedSkip, ChainedHeartbeatsFromAnotherAddressSkipNothing) {
  stream_claim_and_leave(
      [&](std::int64_t last) {
        for (std::int64_t k = 1; k <= 4; ++k) {
          const std::int64_t claimed = last + k * (kReach - 1);
          send_everywhere(forged_heartbeat(writer_, 1000 + static_cast<std::uint32_t>(k), claimed, claimed), "127.0.0.3");
        }
      },
      0);
}

// The same HEARTBEAT from the publisher's own address: what it announced and
// never sent goes with it.
TEST_F(BridgeSpoofedSkip, TheSameHeartbeatFromTheWritersAddressIsCountedWhenItLeaves) {
  stream_claim_and_leave([&](std::int64_t last) { send_everywhere(forged_heartbeat(writer_, 1000, 1, last + kReach)); },
                         static_cast<std::uint64_t>(300 + kReach - 1000));
}

}  // namespace
