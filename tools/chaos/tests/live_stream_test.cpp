// A reliable stream through trellic-chaos: a reliable writer and a reliable
// reader of the RTPS engine, each on a UDP socket on 127.0.0.1, reach each
// other only through the proxy, which loses, holds back and delays datagrams
// in both directions. Every sample must still arrive once and in order.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <poll.h>

#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"
#include "trellic/transport-udp/udp_transport.hpp"
#include "trellic/testing/run_program.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_rtps;
using trellic_transport_udp::udp_transport::UdpTransport;
using wire_types::Locator;

constexpr std::uint64_t kSamples = 300;
constexpr std::int64_t kWindow = 16;  // unacknowledged samples, below the writer's history depth
constexpr std::uint32_t kProxyPort = 17400;  // the namespace is the test's own

// The reader's delivered payloads are checked against this, rebuilt for each sequence number. The
// size is 4 + sn % 200 bytes, so sn 1 has 5 bytes and sn 200 has only the 4-byte header. Bytes 2
// and 3 stay zero, and byte i holds the low byte of sn * 7 + i.
std::vector<std::uint8_t> sample(std::uint64_t sn) {
  std::vector<std::uint8_t> bytes(4 + sn % 200);
  bytes[0] = 0x00, bytes[1] = 0x07;  // an encapsulation header, as the runtime frames payloads
  for (std::size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(sn * 7 + i);
  return bytes;
}

// Only the first byte of the prefix is set, which is enough to tell the writer's side (0xA0) from
// the reader's (0xB0).
wire_types::GuidPrefix prefix(std::uint8_t tag) {
  wire_types::GuidPrefix p;
  p.bytes[0] = tag;
  return p;
}

// Drives one reliable writer and one reliable reader on two sockets from a single thread. The
// first delivery or engine fault goes into violation_ and ends the run. next_sn_ is the sequence
// number the reader must hand over next.
class Stream {
 public:
  Stream(UdpTransport& writer_socket, UdpTransport& reader_socket)
      : writer_socket_(writer_socket), reader_socket_(reader_socket), writer_(writer_config()), reader_(reader_config()) {}

  // Runs until the reader holds every sample, a fault shows, or the deadline.
  void run_until(std::chrono::steady_clock::time_point deadline) {
    const auto start = std::chrono::steady_clock::now();
    while (next_sn_ <= kSamples && violation_.empty() && std::chrono::steady_clock::now() < deadline) {
      // Engine time counts from the start of this call, so both endpoints share one monotonic
      // clock that starts near zero.
      const runtime_clock::RuntimeTime now(std::chrono::steady_clock::now() - start);
      write_allowed(now);
      pollfd fds[2] = {{writer_socket_.native_handle(), POLLIN, 0}, {reader_socket_.native_handle(), POLLIN, 0}};
      ::poll(fds, 2, 5);
      if (fds[0].revents & POLLIN) to_writer(now);
      if (fds[1].revents & POLLIN) to_reader(now);
      send_all(writer_socket_, writer_.tick(now));
      send_all(reader_socket_, reader_.tick_outbound(now));
    }
  }
  // next_sn_ starts at 1, so this is the number of samples delivered in order.
  std::uint64_t delivered() const { return next_sn_ - 1; }
  const std::string& violation() const { return violation_; }

 private:
  // Each endpoint addresses its peer only at the proxy's port, so every datagram between them
  // passes through the proxy.
  static Locator proxy_locator() { return Locator::udp_v4({127, 0, 0, 1}, kProxyPort); }
  static reliable_writer::ReliableWriterConfig writer_config() {
    reliable_writer::ReliableWriterConfig config;
    // The GUIDs here mirror those in reader_config, with each side naming the other as its one
    // remote peer.
    config.guid = {prefix(0xA0), {{0, 0, 1}, wire_types::EntityKind::UserWriterWithKey}};
    reader_proxy::ReaderProxy reader;
    reader.guid = {prefix(0xB0), {{0, 0, 2}, wire_types::EntityKind::UserReaderWithKey}};
    reader.unicast_locators = {proxy_locator()};
    config.reader_proxies.push_back(reader);
    return config;
  }
  static reliable_reader::ReliableReaderConfig reader_config() {
    reliable_reader::ReliableReaderConfig config;
    config.guid = {prefix(0xB0), {{0, 0, 2}, wire_types::EntityKind::UserReaderWithKey}};
    writer_proxy::WriterProxy writer;
    writer.guid = {prefix(0xA0), {{0, 0, 1}, wire_types::EntityKind::UserWriterWithKey}};
    writer.unicast_locators = {proxy_locator()};
    config.writer_proxies.push_back(writer);
    return config;
  }

  // Keeps at most kWindow samples unacknowledged by the single reader proxy. With acked_sn at 10,
  // sn 26 is written (26 − 10 = 16 stops the loop) and 27 waits. write_with_heartbeat adds the
  // sample numbered last_sn + 1.
  void write_allowed(runtime_clock::RuntimeTime now) {
    while (static_cast<std::uint64_t>(writer_.last_sn()) < kSamples &&
           writer_.last_sn() - writer_.reader_proxies().front().acked_sn < kWindow) {
      send_all(writer_socket_, writer_.write_with_heartbeat(sample(static_cast<std::uint64_t>(writer_.last_sn()) + 1), now));
    }
  }

  template <typename Result>
  void send_all(const UdpTransport& socket, Result datagrams) {
    if (!datagrams) {
      violation_ = "engine error: " + datagrams.error().to_string();
      return;
    }
    for (const auto& datagram : *datagrams) {
      for (const Locator& target : *datagram.targets) (void)socket.send(target, datagram.bytes);
    }
  }

  void to_writer(runtime_clock::RuntimeTime now) {
    auto received = writer_socket_.recv();
    if (!received) return;
    auto parsed = datagram::decode_datagram(received->bytes);
    if (!parsed) {
      violation_ = "writer got an undecodable datagram";
      return;
    }
    for (const auto& submessage : parsed->submessages) {
      // The writer reacts only to ACKNACK submessages. The requested set holds the sequence
      // numbers the reader asks for, counted from bitmap_base.
      if (const auto* acknack = std::get_if<submessages::AckNackSubmessage>(&submessage)) {
        const auto requested = acknack->reader_sn_state.set_sequence_numbers();
        writer_.handle_acknack(parsed->guid_prefix, acknack->reader_id, acknack->reader_sn_state.bitmap_base, requested);
        send_all(writer_socket_, writer_.tick(now));  // repairs go out at once, as the runtime sends them
      }
    }
  }

  void to_reader(runtime_clock::RuntimeTime now) {
    auto received = reader_socket_.recv();
    if (!received) return;
    auto parsed = datagram::decode_datagram(received->bytes);
    if (!parsed) {
      violation_ = "reader got an undecodable datagram";
      return;
    }
    const auto& source = parsed->guid_prefix;
    for (const auto& submessage : parsed->submessages) {
      // DATA, HEARTBEAT and GAP can each release samples, so every handler's output goes through
      // check. Other submessage kinds are ignored.
      if (const auto* data = std::get_if<submessages::DataSubmessage>(&submessage)) {
        check(reader_.handle_data(source, *data));
      } else if (const auto* heartbeat = std::get_if<submessages::HeartbeatSubmessage>(&submessage)) {
        check(reader_.handle_heartbeat(source, *heartbeat, now));
      } else if (const auto* gap = std::get_if<submessages::GapSubmessage>(&submessage)) {
        check(reader_.handle_gap(source, *gap));
      }
    }
  }

  void check(const std::vector<reliable_reader::DeliveredSample>& samples) {
    for (const auto& delivered : samples) {
      const auto payload = delivered.payload.span();
      const auto expected = sample(next_sn_);
      // A sample handed over twice, or one out of order, shows as an sn that differs from
      // next_sn_. Only the first mismatch is recorded, and the rest of the batch is skipped.
      if (static_cast<std::uint64_t>(delivered.sn) != next_sn_ ||
          !std::equal(payload.begin(), payload.end(), expected.begin(), expected.end())) {
        violation_ = "got sn " + std::to_string(delivered.sn) + " while expecting " + std::to_string(next_sn_);
        return;
      }
      ++next_sn_;
    }
  }

  UdpTransport& writer_socket_;
  UdpTransport& reader_socket_;
  reliable_writer::ReliableWriter writer_;
  reliable_reader::ReliableReader reader_;
  std::uint64_t next_sn_ = 1;
  std::string violation_;
};

TEST(ChaosLiveStream, EverySampleArrivesOnceAndInOrderThroughLossAndReordering) {
  // Port 0 lets the system pick free ports, and the reader's chosen port becomes the proxy's
  // forward target.
  auto writer_socket = UdpTransport::bind_v4({127, 0, 0, 1}, 0);
  auto reader_socket = UdpTransport::bind_v4({127, 0, 0, 1}, 0);
  ASSERT_TRUE(writer_socket && reader_socket);
  const std::string forward = "127.0.0.1:" + std::to_string(reader_socket->local().port);

  trellic_testing::ProgramResult proxy;
  // The proxy runs as a child program for 4 s. The stream stops by 3.5 s at the latest, before the
  // proxy ends, and join then waits for the proxy's output.
  std::thread proxy_thread([&] {
    proxy = trellic_testing::run_program({CHAOS_PATH, "proxy", "--listen", "127.0.0.1:" + std::to_string(kProxyPort),
                                          "--forward", forward, "--loss", "0.1", "--reorder", "0.2", "--jitter",
                                          "0:3ms", "--seed", "42", "--duration", "4s"},
                                         {.timeout = 20s});
  });
  Stream stream(*writer_socket, *reader_socket);
  stream.run_until(std::chrono::steady_clock::now() + 3500ms);  // about 0.7 s here
  proxy_thread.join();

  EXPECT_EQ(stream.violation(), "");
  EXPECT_EQ(stream.delivered(), kSamples);
  EXPECT_EQ(proxy.status, 0) << proxy.err;
  // The first output line echoes the settings, including burst and dup values that the command
  // line does not give.
  EXPECT_TRUE(proxy.out.starts_with("proxy: 127.0.0.1:17400 -> " + forward +
                                    " loss=0.100 burst=1 dup=0.000 reorder=0.200 jitter=[0ns,3ms]\n"))
      << proxy.out;
  // The proxy did lose datagrams: the reliability protocol repaired them.
  const auto stats = proxy.out.find("stats: forwarded=");
  ASSERT_NE(stats, std::string::npos) << proxy.out;
  // 9 is the length of " dropped=", so stoull reads the count right after it. The search starts at
  // the stats line.
  const auto dropped = proxy.out.find(" dropped=", stats);
  EXPECT_GT(std::stoull(proxy.out.substr(dropped + 9)), 0u) << proxy.out;
}

}  // namespace
