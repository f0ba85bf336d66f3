// A runtime's reliable writer fed forged acknowledgements: a matched reader
// that repeats one request many times a second is answered once per quiet
// time, within the repair bound; one whose count starts again is answered
// again; a whole large sample asked for leaves paced; many reader ids asking
// at once stay within the writer's bound; and ACKNACKs from readers nobody
// matched leave the writer's state as it was. Runs inside a network
// namespace of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/forged_participant.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/testing/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_dcps::testing::ForgedParticipant;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_testing::eventually;
using trellic_transport_udp::udp_transport::UdpTransport;
namespace sm = trellic_rtps::submessages;

constexpr auto kLimit = 10000ms;
const GuidPrefix kLocalPrefix{{0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// Samples of 100,000 octets: one request takes ten of them (1 MiB).
constexpr std::size_t kSampleSize = 100000;
constexpr std::uint64_t kRepairBound = 1 << 20;
// The writer's bounds on repairs (heartbeat period 100 ms): to one reader
// 256 KiB at once and 8 MiB a period, to all together 512 KiB at once and
// 16 MiB a period; a count not newer is taken again after 500 ms.
constexpr std::uint64_t kReaderBurst = 256 * 1024;
constexpr std::uint64_t kReaderPerPeriod = 8 << 20;
constexpr std::uint64_t kWriterBurst = 512 * 1024;
constexpr std::uint64_t kWriterPerPeriod = 16 << 20;
constexpr auto kPeriod = 100ms;
constexpr auto kQuietTime = 500ms;
// Datagram and submessage headers and heartbeats on top of the payloads.
constexpr double kOverhead = 1.1;
constexpr auto kWindow = 10ms;

// A socket where the forged participant's readers listen, counting the
// octets that reach it until it goes away, and the most that came within
// one kWindow.
class Sink {
 public:
  Sink()
      : socket_(UdpTransport::with_timeout(UdpTransport::bind_v4({127, 0, 0, 1}, 0).value(), 20ms).value()),
        thread_([this] {
          const auto start = std::chrono::steady_clock::now();
          std::int64_t window = 0;
          std::uint64_t in_window = 0;
          while (!stop_.load()) {
            auto datagram = socket_.recv();
            if (!datagram) continue;
            received_ += datagram->bytes.size();
            const auto now_window = (std::chrono::steady_clock::now() - start) / kWindow;
            if (now_window != window) in_window = 0;
            window = now_window;
            in_window += datagram->bytes.size();
            if (in_window > most_in_window_.load()) most_in_window_ = in_window;
          }
        }) {}
  ~Sink() {
    stop_ = true;
    thread_.join();
  }

  Locator locator() const { return socket_.local(); }
  std::uint64_t received() const { return received_.load(); }
  std::uint64_t most_in_window() const { return most_in_window_.load(); }

 private:
  UdpTransport socket_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> most_in_window_{0};
  std::thread thread_;
};

// ACKNACKs from the forged participant to writer, one submessage per reader
// id, each asking for samples base to 16 with the given count.
std::vector<std::uint8_t> acknacks(const GuidPrefix& from, const EntityId& writer, const std::vector<EntityId>& readers,
                                   std::uint32_t count, std::int64_t base = 1) {
  std::vector<std::uint8_t> bytes{'R', 'T', 'P', 'S', 2, 5, 1, 16};
  bytes.insert(bytes.end(), from.bytes.begin(), from.bytes.end());
  for (const EntityId& reader : readers) {
    const sm::AckNackSubmessage acknack{
        .reader_id = reader,
        .writer_id = writer,
        .reader_sn_state = {base, static_cast<std::uint32_t>(17 - base), {0xFFFF0000u << (base - 1)}},
        .count = count};
    const auto body = acknack.write_body(true);
    bytes.push_back(sm::kIdAckNack);
    bytes.push_back(body.flags);
    bytes.push_back(static_cast<std::uint8_t>(body.body.size()));
    bytes.push_back(static_cast<std::uint8_t>(body.body.size() >> 8));
    bytes.insert(bytes.end(), body.body.begin(), body.body.end());
  }
  return bytes;
}

struct MatchedWriter {
  std::shared_ptr<DcpsRuntime> runtime;
  EntityId writer;
  Locator user_locator;  // where the runtime takes user traffic
  std::unique_ptr<ForgedParticipant> forged;
  std::vector<EntityId> readers;  // the forged participant's matched readers
  GuidPrefix forged_prefix;
};

struct History {
  int samples = 16;
  std::size_t size = kSampleSize;
};

// A runtime whose transient-local writer holds the history, matched with
// readers reliable readers of the forged participant that listen at sink;
// none when they do not match within kLimit.
std::optional<MatchedWriter> writer_matched_with(const Sink& sink, History history = {}, std::uint16_t readers = 1) {
  RuntimeConfig config;
  config.lease_duration = {60, 0};  // forged participants never renew theirs
  auto runtime = std::move(DcpsRuntime::start(0, kLocalPrefix, std::move(config)).value());
  UserWriterConfig writer_config;
  writer_config.topic_name = "Forged";
  writer_config.type_name = "Probe";
  writer_config.qos.durability = trellic_rtps::endpoint_qos::DurabilityKind::TransientLocal;
  const EntityId writer = runtime->register_user_writer(writer_config).value();
  const std::vector<std::uint8_t> sample(history.size, 0x5A);
  for (int i = 0; i < history.samples; ++i) EXPECT_TRUE(runtime->write_user_sample(writer, sample).has_value());

  auto forged = std::make_unique<ForgedParticipant>(1, *runtime);
  forged->announce_participant(sink.locator());
  std::vector<EntityId> reader_ids;
  for (std::uint16_t key = 1; key <= readers; ++key) {
    forged->announce(forged->subscription(key, "Forged"));
    reader_ids.push_back(forged->endpoint(key, EntityKind::UserReaderWithKey).entity_id);
  }
  if (!eventually([&] { return runtime->user_writer_matched_count(writer) == readers; }, kLimit)) return std::nullopt;
  const auto participant = runtime->participant_data();
  if (!participant || !participant->default_unicast_locator) return std::nullopt;
  const Locator user_locator = *participant->default_unicast_locator;
  const GuidPrefix prefix = forged->prefix();
  return MatchedWriter{std::move(runtime), writer, user_locator, std::move(forged), std::move(reader_ids), prefix};
}

// The proxy of the forged participant's first reader, looked at under the
// writer's lock; none when there is no such proxy.
template <typename Look>
auto with_first_proxy(const MatchedWriter& setup, Look look) {
  using Result = std::optional<decltype(look(std::declval<const trellic_rtps::reader_proxy::ReaderProxy&>()))>;
  return RuntimeProbe::with_writer_slot(*setup.runtime, setup.writer, [&](const UserWriterSlot& slot) -> Result {
           for (const auto& proxy : slot.writer.reader_proxies()) {
             if (proxy.guid == Guid{setup.forged_prefix, setup.readers.at(0)}) return look(proxy);
           }
           return std::nullopt;
         })
      .value_or(std::nullopt);
}

}  // namespace

// 100 ACKNACKs a second, all with one count, each asking for the whole
// history (1.6 MB): answered within the repair bound once, and once more
// for every quiet time that passed since.
TEST(ForgedReader, ARepeatedRequestIsAnsweredOncePerQuietTimeWithinTheBound) {
  Sink sink;
  const auto setup = writer_matched_with(sink);
  ASSERT_TRUE(setup.has_value()) << "the forged reader did not match";
  const UdpTransport socket = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  const auto request = acknacks(setup->forged_prefix, setup->writer, {setup->readers.at(0)}, 1);
  const std::uint64_t before = sink.received();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(socket.send(setup->user_locator, request).has_value());
    std::this_thread::sleep_for(10ms);  // the request rate itself
  }
  const auto answers_allowed = 1 + (std::chrono::steady_clock::now() - start) / kQuietTime;
  // The first request is answered: ten samples.
  EXPECT_TRUE(eventually([&] { return sink.received() - before >= 10 * kSampleSize; }, kLimit));
  EXPECT_TRUE(eventually([&] { return with_first_proxy(*setup, [](const auto& p) { return p.requested_sns.empty(); })
                                   .value_or(false); },
                         kLimit));
  // Nothing beyond the bound per answer (heartbeats and datagram headers aside).
  EXPECT_LE(sink.received() - before, static_cast<std::uint64_t>(answers_allowed) * (kRepairBound + 64 * 1024));
}

// A reader whose count starts again at 1 after 1014 (it matched anew while
// its proxy was kept) is heard again within a second: its acknowledgement
// counts and its request is answered.
TEST(ForgedReader, ACountThatStartsAgainIsAnsweredWithinASecond) {
  Sink sink;
  const auto setup = writer_matched_with(sink);
  ASSERT_TRUE(setup.has_value()) << "the forged reader did not match";
  const UdpTransport socket = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  const std::vector<EntityId> reader{setup->readers.at(0)};
  ASSERT_TRUE(socket.send(setup->user_locator, acknacks(setup->forged_prefix, setup->writer, reader, 1014)).has_value());
  ASSERT_TRUE(eventually([&] { return sink.received() >= 10 * kSampleSize; }, kLimit));
  // Then counts from 1 on, every 20 ms, acknowledging samples 1 to 10.
  const std::uint64_t before = sink.received();
  const auto start = std::chrono::steady_clock::now();
  bool heard = false;
  for (std::uint32_t count = 1; count <= 250 && !heard; ++count) {
    ASSERT_TRUE(
        socket.send(setup->user_locator, acknacks(setup->forged_prefix, setup->writer, reader, count, 11)).has_value());
    std::this_thread::sleep_for(20ms);  // the request rate itself
    heard = with_first_proxy(*setup, [](const auto& p) { return p.acked_sn; }).value_or(0) == 10;
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(heard) << "the restarted count was never taken";
  EXPECT_LT(waited, 1s);
  // Its request for samples 11 to 16 is answered.
  EXPECT_TRUE(eventually([&] { return sink.received() - before >= 6 * kSampleSize; }, kLimit));
}

// One ACKNACK asking for a whole sample of 64 MiB: it leaves paced, never
// much more than the reader's burst and what a window earns within one
// window (all of it at once took about 6.7 MB per window).
TEST(ForgedReader, AWholeLargeSampleLeavesPaced) {
  Sink sink;
  constexpr std::size_t kLarge = 64u << 20;
  const auto setup = writer_matched_with(sink, {.samples = 1, .size = kLarge});
  ASSERT_TRUE(setup.has_value()) << "the forged reader did not match";
  const UdpTransport socket = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  const auto request = acknacks(setup->forged_prefix, setup->writer, {setup->readers.at(0)}, 1, 1);
  const std::uint64_t before = sink.received();
  ASSERT_TRUE(socket.send(setup->user_locator, request).has_value());
  // At least a few windows' worth arrives.
  EXPECT_TRUE(eventually([&] { return sink.received() - before >= 8u << 20; }, kLimit));
  const double per_window = static_cast<double>(kReaderBurst) +
                            static_cast<double>(kReaderPerPeriod) * (std::chrono::duration<double>(kWindow) / kPeriod);
  // Twice that: the sink's thread may read two windows' arrivals in one.
  EXPECT_LE(static_cast<double>(sink.most_in_window()), 2 * per_window * kOverhead);
}

// Ten reader ids of one forged participant, each sending 100 ACKNACKs a
// second with fresh counts for the whole history (16 samples of 2 MiB):
// what leaves stays within the writer's bound, not ten readers' worth.
TEST(ForgedReader, ManyReaderIdsStayWithinTheWritersBound) {
  Sink sink;
  const auto setup = writer_matched_with(sink, {.samples = 16, .size = 2u << 20}, 10);
  ASSERT_TRUE(setup.has_value()) << "the forged readers did not match";
  const UdpTransport socket = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  const std::uint64_t before = sink.received();
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t count = 1; count <= 200; ++count) {
    ASSERT_TRUE(
        socket.send(setup->user_locator, acknacks(setup->forged_prefix, setup->writer, setup->readers, count)).has_value());
    std::this_thread::sleep_for(10ms);  // the request rate itself
  }
  // Read the sink's count before the clock: the bound only grows with time.
  const std::uint64_t sent = sink.received() - before;
  const double periods = std::chrono::duration<double>(std::chrono::steady_clock::now() - start) / kPeriod;
  const double bound = (static_cast<double>(kWriterBurst) + static_cast<double>(kWriterPerPeriod) * periods) * kOverhead;
  EXPECT_LE(static_cast<double>(sent), bound);
  EXPECT_GE(sent, 2u << 20) << "hardly any repair left";
}

// 100,000 ACKNACKs, each from a reader id nobody matched: none is recorded
// as an acknowledging reader, none is answered, and the writer keeps one proxy.
TEST(ForgedReader, AcknowledgementsFromUnmatchedReadersLeaveNoState) {
  Sink sink;
  const auto matched = writer_matched_with(sink);
  ASSERT_TRUE(matched.has_value()) << "the forged reader did not match";
  const MatchedWriter& setup = *matched;
  const UdpTransport socket = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  const auto& counter = *trellic_rtps::metrics::counters().acknacks_received;
  const std::uint64_t handled_before = counter.get();
  const std::uint64_t received_before = sink.received();
  constexpr std::uint32_t kReaders = 100000;
  constexpr std::uint32_t kPerDatagram = 100;
  for (std::uint32_t first = 0; first < kReaders; first += kPerDatagram) {
    std::vector<EntityId> readers;
    for (std::uint32_t key = first + 2; key < first + 2 + kPerDatagram; ++key) {
      readers.push_back({{static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                          static_cast<std::uint8_t>(key)},
                         EntityKind::UserReaderWithKey});
    }
    ASSERT_TRUE(socket.send(setup.user_locator, acknacks(setup.forged_prefix, setup.writer, readers, 1)).has_value());
    // Paced, so that the runtime's socket buffer keeps up.
    if ((first / kPerDatagram) % 5 == 4) std::this_thread::sleep_for(1ms);
  }
  // Handled (some may be lost to the socket buffer).
  EXPECT_TRUE(eventually([&] { return counter.get() - handled_before >= kReaders / 2; }, kLimit));
  const auto state = RuntimeProbe::with_writer_slot(*setup.runtime, setup.writer, [](const UserWriterSlot& slot) {
    const auto& proxies = slot.writer.reader_proxies();
    const auto knowing = std::count_if(proxies.begin(), proxies.end(), [](const auto& p) { return p.knows_writer; });
    return std::pair{static_cast<std::size_t>(knowing), proxies.size()};
  });
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->first, 0u);
  EXPECT_EQ(state->second, 1u);
  // No repair went out for them (heartbeats to the matched reader aside).
  EXPECT_LT(sink.received() - received_before, kSampleSize);
}
