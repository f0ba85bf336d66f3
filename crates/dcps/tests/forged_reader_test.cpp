// A runtime's reliable writer fed forged acknowledgements: a matched reader
// that repeats one request many times a second is answered once, within the
// repair bound, and ACKNACKs from readers nobody matched leave the writer's
// state as it was. Runs inside a network namespace of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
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

// A socket where the forged participant's readers listen, counting the
// octets that reach it until it goes away.
class Sink {
 public:
  Sink()
      : socket_(UdpTransport::with_timeout(UdpTransport::bind_v4({127, 0, 0, 1}, 0).value(), 20ms).value()),
        thread_([this] {
          while (!stop_.load()) {
            if (auto datagram = socket_.recv()) received_ += datagram->bytes.size();
          }
        }) {}
  ~Sink() {
    stop_ = true;
    thread_.join();
  }

  Locator locator() const { return socket_.local(); }
  std::uint64_t received() const { return received_.load(); }

 private:
  UdpTransport socket_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> received_{0};
  std::thread thread_;
};

// ACKNACKs from the forged participant to writer, one submessage per reader
// id, each asking for samples 1 to 16 with the given count.
std::vector<std::uint8_t> acknacks(const GuidPrefix& from, const EntityId& writer, const std::vector<EntityId>& readers,
                                   std::uint32_t count) {
  std::vector<std::uint8_t> bytes{'R', 'T', 'P', 'S', 2, 5, 1, 16};
  bytes.insert(bytes.end(), from.bytes.begin(), from.bytes.end());
  for (const EntityId& reader : readers) {
    const sm::AckNackSubmessage acknack{
        .reader_id = reader, .writer_id = writer, .reader_sn_state = {1, 16, {0xFFFF0000}}, .count = count};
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
  Guid reader;  // the forged participant's matched reader
};

// A runtime whose transient-local writer holds 16 samples of 100,000 octets,
// matched with a reliable reader of the forged participant that listens at sink.
MatchedWriter writer_matched_with(const Sink& sink) {
  RuntimeConfig config;
  config.lease_duration = {60, 0};  // forged participants never renew theirs
  auto runtime = std::move(DcpsRuntime::start(0, kLocalPrefix, std::move(config)).value());
  UserWriterConfig writer_config;
  writer_config.topic_name = "Forged";
  writer_config.type_name = "Probe";
  writer_config.qos.durability = trellic_rtps::endpoint_qos::DurabilityKind::TransientLocal;
  const EntityId writer = runtime->register_user_writer(writer_config).value();
  const std::vector<std::uint8_t> sample(kSampleSize, 0x5A);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(runtime->write_user_sample(writer, sample).has_value());

  auto forged = std::make_unique<ForgedParticipant>(1, *runtime);
  forged->announce_participant(sink.locator());
  forged->announce(forged->subscription(1, "Forged"));
  EXPECT_TRUE(eventually([&] { return runtime->user_writer_matched_count(writer) == 1; }, kLimit));
  const Locator user_locator = runtime->participant_data()->default_unicast_locator.value();
  const Guid reader = forged->endpoint(1, EntityKind::UserReaderWithKey);
  return {std::move(runtime), writer, user_locator, std::move(forged), reader};
}

}  // namespace

// 100 ACKNACKs a second for 1 s, all with one count, each asking for the
// whole history (1.6 MB): the first is answered within the repair bound,
// the repeats not at all.
TEST(ForgedReader, ARepeatedRequestIsAnsweredOnceWithinTheBound) {
  Sink sink;
  const MatchedWriter setup = writer_matched_with(sink);
  const UdpTransport socket = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  const auto request = acknacks(setup.reader.prefix, setup.writer, {setup.reader.entity_id}, 1);
  const std::uint64_t before = sink.received();
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(socket.send(setup.user_locator, request).has_value());
    std::this_thread::sleep_for(10ms);  // the request rate itself
  }
  // The first request is answered: ten samples.
  EXPECT_TRUE(eventually([&] { return sink.received() - before >= 10 * kSampleSize; }, kLimit));
  const bool answered = RuntimeProbe::with_writer_slot(*setup.runtime, setup.writer, [](const UserWriterSlot& slot) {
                          return slot.writer.reader_proxies().at(0).requested_sns.empty();
                        }).value_or(false);
  EXPECT_TRUE(answered);
  // Nothing beyond the bound (heartbeats and datagram headers aside).
  EXPECT_LE(sink.received() - before, kRepairBound + 64 * 1024);
}

// 100,000 ACKNACKs, each from a reader id nobody matched: none is recorded
// as an acknowledging reader, none is answered, and the writer keeps one proxy.
TEST(ForgedReader, AcknowledgementsFromUnmatchedReadersLeaveNoState) {
  Sink sink;
  const MatchedWriter setup = writer_matched_with(sink);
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
    ASSERT_TRUE(socket.send(setup.user_locator, acknacks(setup.reader.prefix, setup.writer, readers, 1)).has_value());
    // Paced, so that the runtime's socket buffer keeps up.
    if ((first / kPerDatagram) % 5 == 4) std::this_thread::sleep_for(1ms);
  }
  // Handled (some may be lost to the socket buffer).
  EXPECT_TRUE(eventually([&] { return counter.get() - handled_before >= kReaders / 2; }, kLimit));
  const auto state = RuntimeProbe::with_writer_slot(*setup.runtime, setup.writer, [](const UserWriterSlot& slot) {
    return std::pair{slot.acknowledging_readers.size(), slot.writer.reader_proxies().size()};
  });
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->first, 0u);
  EXPECT_EQ(state->second, 1u);
  // No repair went out for them (heartbeats to the matched reader aside).
  EXPECT_LT(sink.received() - received_before, kSampleSize);
}
