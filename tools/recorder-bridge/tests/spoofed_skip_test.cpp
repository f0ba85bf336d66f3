// trellic-recorder-bridge on a live domain, inside a network namespace of its
// own, while a forger that knows the publisher's GUID sends it a HEARTBEAT
// and a GAP that would skip a billion samples ahead. The bridge must neither
// end that publisher's recording nor call the recording complete: the real
// stream goes on being recorded, the forgeries are counted, the status is 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trellic/foundation/endian.hpp"
#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "trellic/dcps/runtime/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_dcps::runtime::DcpsRuntime;
using trellic_dcps::runtime::RuntimeConfig;
using trellic_dcps::runtime::UserWriterConfig;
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

// HEARTBEAT: first and last available a billion ahead, final flag set.
std::vector<std::uint8_t> forged_heartbeat(const EntityId& writer) {
  std::vector<std::uint8_t> tail;
  append_sn(tail, kFarAhead);
  append_sn(tail, kFarAhead);
  endian::append_le<std::uint32_t>(tail, 1000);
  return forged(writer, 0x07, 0x03, tail);
}

// GAP: everything from the next sample up to a billion ahead is irrelevant.
std::vector<std::uint8_t> forged_gap(const EntityId& writer, std::int64_t next) {
  std::vector<std::uint8_t> tail;
  append_sn(tail, next);
  append_sn(tail, kFarAhead);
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

// Sent from a socket of its own, to every bound port: the bridge's sockets
// are among them, wherever the system put them.
void send_everywhere(const std::vector<std::uint8_t>& datagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  for (const std::uint16_t port : bound_udp_ports()) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
}

TEST(BridgeSpoofedSkip, ForgedFarSkipsAreCountedWhileTheRealStreamIsRecorded) {
  const auto dir = std::filesystem::temp_directory_path() / ("bridge_spoof_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "stream.trlcrec").string();
  BackgroundProgram bridge({BRIDGE_PATH, "--out", out, "--topic", std::string(kTopic) + ":" + kType, "--duration",
                            "8s"},
                           (dir / "bridge.err").string());

  auto started = DcpsRuntime::start(0, kPublisher, RuntimeConfig{});
  ASSERT_TRUE(started.has_value());
  std::shared_ptr<DcpsRuntime> publisher = *started;
  auto writer = publisher->register_user_writer(UserWriterConfig{.topic_name = kTopic, .type_name = kType});
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(bridge.wait_for_line("recording... (Ctrl-C zum stoppen)", 20s));
  for (int waited = 0; publisher->user_writer_matched_count(*writer) == 0 && waited < 500; ++waited) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(publisher->user_writer_matched_count(*writer), 1u);

  constexpr std::uint8_t kCount = 20;
  for (std::uint8_t seq = 1; seq <= kCount; ++seq) {
    const std::vector<std::uint8_t> payload{seq, 0, 0, 0};
    ASSERT_TRUE(publisher->write_user_sample(*writer, payload).has_value());
    if (seq == kCount / 2) {
      std::this_thread::sleep_for(200ms);
      send_everywhere(forged_heartbeat(*writer));
      send_everywhere(forged_gap(*writer, seq + 1));
    }
    std::this_thread::sleep_for(20ms);
  }
  const auto ending = bridge.wait(20s);
  publisher->shutdown();
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->status, 1) << bridge.out();
  EXPECT_NE(bridge.out().find("recorder-bridge done: samples=20 dropped=2 "), std::string::npos) << bridge.out();

  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto recording = trellic_recorder_bridge::testing::decode_recording(bytes);
  ASSERT_EQ(recording.frames.size(), kCount);
  for (std::uint8_t seq = 1; seq <= kCount; ++seq) {
    EXPECT_EQ(recording.frames[seq - 1].payload, (std::vector<std::uint8_t>{seq, 0, 0, 0}));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
