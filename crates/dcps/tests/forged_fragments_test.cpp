// A reader fed by a real reliable writer of 1 MiB samples while three forged
// writers, announced through discovery, hold the reader's whole reassembly
// room with fragments of 64 MiB samples they never complete. Their
// stalled samples must give way: every real sample arrives, whole, and
// nothing counts as lost. Runs inside a network namespace of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/forged_participant.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/writer_datagrams.hpp"
#include "trellic/testing/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_dcps::testing::ForgedParticipant;
using trellic_rtps::fragment_assembler::FragmentBuffer;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_testing::eventually;

constexpr char kTopic[] = "forged/fragments";
constexpr auto kLimit = 10000ms;
constexpr std::uint32_t kForgedSampleBytes = 64 * 1048576;
constexpr std::uint32_t kRealSampleBytes = 1048576;
constexpr std::uint8_t kRealSamples = 10;
const GuidPrefix kReaderPrefix{{0xA1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const GuidPrefix kWriterPrefix{{0xA2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

std::shared_ptr<DcpsRuntime> start_runtime(const GuidPrefix& prefix) {
  auto started = DcpsRuntime::start(0, prefix, RuntimeConfig{});
  if (!started) throw std::runtime_error("start failed: " + started.error().text);
  return std::move(*started);
}

// Looks at the reader's protocol state under its slot's lock.
template <typename Look>
auto with_reader(DcpsRuntime& runtime, const EntityId& reader, Look look) {
  return RuntimeProbe::with_reader_slot(runtime, reader,
                                        [&](UserReaderSlot& slot) { return look(slot.reader); });
}

// How many fragments of its sample 1 the reader holds from writer.
std::uint32_t fragments_held(DcpsRuntime& runtime, const EntityId& reader, const Guid& writer) {
  return with_reader(runtime, reader, [&](const trellic_rtps::reliable_reader::ReliableReader& protocol) {
           for (const auto& state : protocol.writers()) {
             const auto* buffer = state.proxy.guid == writer ? state.assembler.buffer(1) : nullptr;
             if (buffer != nullptr) return buffer->received_count();
           }
           return std::uint32_t{0};
         }).value_or(0);
}

std::uint64_t bytes_under_assembly(DcpsRuntime& runtime, const EntityId& reader) {
  return with_reader(runtime, reader, [](const trellic_rtps::reliable_reader::ReliableReader& protocol) {
           std::uint64_t held = 0;
           for (const auto& state : protocol.writers()) held += state.assembler.buffered_bytes();
           return held;
         }).value_or(0);
}

// Sends `pages` one-octet fragments of a 64 MiB sample 1 in writer's name to
// the reader, one at the start of each 16 KiB page: each makes the reader hold
// a page. A few at a time, each batch again until the reader holds it.
void hold_room(DcpsRuntime& runtime, const EntityId& reader, const Guid& writer, std::uint32_t pages) {
  const Locator target = runtime.bound_locators().user_unicast;
  auto socket = trellic_transport_udp::udp_transport::UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  const trellic_rtps::writer_datagrams::WriterIdentity identity{.guid = writer};
  const std::vector<std::uint8_t> octet{0x5A};
  const auto targets = std::make_shared<const std::vector<Locator>>();
  constexpr std::uint32_t kBatch = 64;
  for (std::uint32_t first = 0; first < pages; first += kBatch) {
    const std::uint32_t end = std::min(pages, first + kBatch);
    bool held = false;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
      for (std::uint32_t page = first; page < end; ++page) {
        const auto number = static_cast<std::uint32_t>(page * FragmentBuffer::kPageBytes + 1);
        const auto datagram = trellic_rtps::writer_datagrams::build_data_frag_submessage_datagram(
            identity, 1, number, 1, kForgedSampleBytes, octet, reader, targets);
        ASSERT_TRUE(datagram.has_value());
        (void)socket.send(target, datagram->bytes);
      }
      const auto deadline = std::chrono::steady_clock::now() + 1s;
      while (!(held = fragments_held(runtime, reader, writer) >= end) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
    }
    ASSERT_TRUE(held) << "page " << end;
  }
}

TEST(ForgedFragments, StalledForgedSamplesGiveWayToARealWriter) {
  const auto reader_runtime = start_runtime(kReaderPrefix);
  auto registered = reader_runtime->register_user_reader(UserReaderConfig{.topic_name = kTopic, .type_name = "Probe"});
  ASSERT_TRUE(registered.has_value());
  auto& [reader, samples] = *registered;

  // Three forged writers, each holding a third of the reader's room.
  const std::uint64_t room =
      user_reader_protocol_config({kReaderPrefix, reader}, true, kDefaultMaxSampleBytes).assembler_bytes_total;
  // A page and the received-bitmap octets up to its fragment: 16 KiB + 2 KiB.
  const std::uint32_t pages_each =
      static_cast<std::uint32_t>((room / 3 - 1024) / (FragmentBuffer::kPageBytes + FragmentBuffer::kPageBytes / 8));
  std::vector<std::unique_ptr<ForgedParticipant>> forgers;
  for (std::uint8_t n = 1; n <= 3; ++n) {
    auto& forged = *forgers.emplace_back(std::make_unique<ForgedParticipant>(n, *reader_runtime));
    forged.announce_participant();
    forged.announce(forged.publication(1, kTopic));
    ASSERT_TRUE(eventually([&] { return reader_runtime->user_reader_matched_count(reader) == n; }, kLimit));
    ASSERT_NO_FATAL_FAILURE(
        hold_room(*reader_runtime, reader, forged.endpoint(1, EntityKind::UserWriterWithKey), pages_each));
  }
  // Not even one real sample would fit beside them.
  ASSERT_GT(bytes_under_assembly(*reader_runtime, reader) + kRealSampleBytes, room);

  const std::uint64_t losses_before = trellic_rtps::metrics::reader_losses();
  const auto writer_runtime = start_runtime(kWriterPrefix);
  const auto writer = writer_runtime->register_user_writer(UserWriterConfig{.topic_name = kTopic, .type_name = "Probe"});
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(eventually([&] { return writer_runtime->user_writer_matched_count(*writer) == 1; }, kLimit));
  for (std::uint8_t n = 1; n <= kRealSamples; ++n) {
    const std::vector<std::uint8_t> payload(kRealSampleBytes, n);
    ASSERT_TRUE(writer_runtime->write_user_sample(*writer, payload).has_value()) << int(n);
  }

  std::vector<std::vector<std::uint8_t>> received;
  ASSERT_TRUE(eventually(
      [&] {
        while (auto sample = samples.try_recv()) {
          if (const auto* data = std::get_if<UserSample::Data>(&sample->value)) received.push_back(data->payload);
        }
        reader_runtime->resume_user_reader(reader);
        return received.size() >= kRealSamples;
      },
      30000ms))
      << received.size() << " samples";
  ASSERT_EQ(received.size(), kRealSamples);
  for (std::uint8_t n = 1; n <= kRealSamples; ++n) {
    EXPECT_EQ(received[n - 1], std::vector<std::uint8_t>(kRealSampleBytes, n)) << int(n);
  }
  // The forged samples gave way without being given up: nothing counts as lost.
  EXPECT_EQ(trellic_rtps::metrics::reader_losses(), losses_before);
  writer_runtime->shutdown();
  reader_runtime->shutdown();
}

}  // namespace
