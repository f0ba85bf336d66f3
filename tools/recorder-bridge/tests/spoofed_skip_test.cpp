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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trellic/foundation/endian.hpp"
#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/recorder/reader.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/wire/datagram.hpp"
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

namespace endian = trellic_foundation::endian;

void append_sn(std::vector<std::uint8_t>& bytes, std::int64_t sn) {
  endian::append_le<std::int32_t>(bytes, static_cast<std::int32_t>(sn >> 32));
  endian::append_le<std::uint32_t>(bytes, static_cast<std::uint32_t>(sn));
}

// A datagram in the publisher's name: its header, then one submessage for
// every reader matched with the writer (reader id 00 00 00 00).
std::vector<std::uint8_t> forged(const EntityId& writer, std::uint8_t id, std::uint8_t flags,
                                 const std::vector<std::uint8_t>& tail) {
  std::vector<std::uint8_t> bytes{'R', 'T', 'P', 'S', 2, 5, 0x01, 0xF0};
  bytes.insert(bytes.end(), kPublisher.bytes.begin(), kPublisher.bytes.end());
  bytes.insert(bytes.end(), {id, flags});
  endian::append_le<std::uint16_t>(bytes, static_cast<std::uint16_t>(8 + tail.size()));
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  bytes.insert(bytes.end(), writer.entity_key.begin(), writer.entity_key.end());
  bytes.push_back(static_cast<std::uint8_t>(writer.entity_kind));
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// HEARTBEAT, final flag set: first and last available a billion ahead, or
// first and last as given.
std::vector<std::uint8_t> forged_heartbeat(const EntityId& writer, std::uint32_t count, std::int64_t first = kFarAhead,
                                           std::int64_t last = kFarAhead) {
  std::vector<std::uint8_t> tail;
  append_sn(tail, first);
  append_sn(tail, last);
  endian::append_le<std::uint32_t>(tail, count);
  return forged(writer, 0x07, 0x03, tail);
}

// DATA numbered a billion ahead (or sn), with a payload of its own.
std::vector<std::uint8_t> forged_data(const EntityId& writer, std::int64_t sn = kFarAhead) {
  const trellic_rtps::submessages::DataSubmessage data{
      .writer_id = writer,
      .writer_sn = sn,
      .payload = trellic_rtps::SharedBytes(std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x00, 0xEE})};
  const trellic_rtps::wire_types::RtpsHeader header{.guid_prefix = kPublisher, .version = {2, 5}, .vendor_id = {1, 0xF0}};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1}).value();
}

// GAP: everything from the next sample up to a billion ahead (or before end)
// is irrelevant.
std::vector<std::uint8_t> forged_gap(const EntityId& writer, std::int64_t next, std::int64_t end = kFarAhead) {
  std::vector<std::uint8_t> tail;
  append_sn(tail, next);
  append_sn(tail, end);
  endian::append_le<std::uint32_t>(tail, 0);  // no bitmap
  return forged(writer, 0x08, 0x01, tail);
}

// Every UDP port bound in this network namespace.
std::set<std::uint16_t> bound_udp_ports() {
  std::set<std::uint16_t> ports;
  std::ifstream table("/proc/self/net/udp");
  std::string line;
  std::getline(table, line);  // column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string local;
    fields >> slot >> local;
    const auto colon = local.find(':');
    if (colon != std::string::npos) ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
  }
  return ports;
}

// Sent from a socket of its own on the address from (by default the
// loopback address the publisher announced), to every bound port: the
// bridge's sockets are among them, wherever the system put them.
void send_everywhere(const std::vector<std::uint8_t>& datagram, const char* from = "127.0.0.1") {
  const std::set<std::uint16_t> ports = bound_udp_ports();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ASSERT_EQ(::inet_pton(AF_INET, from, &source.sin_addr), 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source), 0) << from;
  for (const std::uint16_t port : ports) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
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
