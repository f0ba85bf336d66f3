// What a running participant refuses and counts by cause, beside the real
// traffic it resembles: announcements of another participant's endpoints,
// announcements past a participant's endpoint bound while its matched
// writer keeps delivering, and samples of writers that their reader does not
// know. Announcements come through the metatraffic socket, user datagrams
// are handed to the runtime's dispatch. Runs inside a network namespace of
// its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/forged_participant.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/writer_datagrams.hpp"
#include "trellic/testing/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_dcps::testing::ForgedParticipant;
using trellic_rtps::metrics::Refusal;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::kEntityIdUnknown;
using trellic_testing::eventually;
using Bytes = std::vector<std::uint8_t>;

constexpr char kTopic[] = "refusals";
constexpr auto kLimit = 10000ms;
const GuidPrefix kReaderPrefix{{0xA3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// Where the forged participants' user traffic comes from: an address they announce.
const Locator kFrom = Locator::udp_v4({127, 0, 0, 1}, 9);

std::uint64_t refusals_of(Refusal cause) { return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(cause)]; }

struct ReaderRuntime {
  ReaderRuntime() {
    auto started = DcpsRuntime::start(0, kReaderPrefix, RuntimeConfig{});
    if (!started) throw std::runtime_error("start failed: " + started.error().text);
    runtime = std::move(*started);
    auto registered = runtime->register_user_reader(UserReaderConfig{.topic_name = kTopic, .type_name = "Probe"});
    if (!registered) throw std::runtime_error("reader registration failed");
    reader = registered->first;
    samples.emplace(std::move(registered->second));
  }

  // The data samples the reader has delivered so far, taken from its channel.
  std::size_t delivered() {
    while (auto sample = samples->try_recv()) {
      if (std::holds_alternative<UserSample::Data>(sample->value)) ++delivered_;
    }
    return delivered_;
  }

  std::shared_ptr<DcpsRuntime> runtime;
  EntityId reader{};
  std::optional<trellic_dcps::sample_channel::Receiver<UserSample>> samples;
  std::size_t delivered_ = 0;
};

// The datagrams of one sample of writer for reader: one DATA, or DATA_FRAGs
// of fragment_size octets each when the sample is longer.
std::vector<Bytes> sample_datagrams(const Guid& writer, trellic_rtps::wire_types::SequenceNumber sn,
                                    const EntityId& reader, std::size_t size, std::uint32_t fragment_size = 1344) {
  const trellic_rtps::writer_datagrams::WriterIdentity identity{.guid = writer, .fragment_size = fragment_size};
  Bytes payload(size, 0x5A);
  payload[0] = 0;
  payload[1] = 1;
  const auto built = trellic_rtps::writer_datagrams::build_sample_datagrams(
      identity, sn, trellic_rtps::SharedBytes(std::move(payload)), reader,
      std::make_shared<const std::vector<Locator>>());
  std::vector<Bytes> datagrams;
  for (const auto& datagram : built.value()) datagrams.push_back(datagram.bytes);
  return datagrams;
}

void dispatch(DcpsRuntime& runtime, const std::vector<Bytes>& datagrams) {
  for (const auto& datagram : datagrams) runtime.dispatch_user_traffic(datagram, kFrom);
}

// Participant X announces a publication with the GUID of participant W's
// matched writer, then 300 publications with W's prefix: all are refused
// and counted, W's writer stays matched and delivers. W itself then
// announces 300 more publications: those past its bound of 256 are refused
// and counted, and its first writer, matched and delivering, stays.
TEST(Refusals, ForeignAndExcessAnnouncementsAreRefusedWhileAMatchedWriterKeepsDelivering) {
  ReaderRuntime r;
  ForgedParticipant w(1, *r.runtime);
  ForgedParticipant x(2, *r.runtime);
  w.announce_participant();
  w.announce(w.publication(1, kTopic));
  ASSERT_TRUE(eventually([&] { return r.runtime->user_reader_matched_count(r.reader) == 1; }, kLimit));
  const Guid writer = w.endpoint(1, EntityKind::UserWriterWithKey);
  trellic_rtps::wire_types::SequenceNumber sn = 0;
  dispatch(*r.runtime, sample_datagrams(writer, ++sn, kEntityIdUnknown, 16));
  ASSERT_EQ(r.delivered(), 1u);

  const std::uint64_t foreign_before = refusals_of(Refusal::kForeignEndpoint);
  x.announce_participant();
  auto impostor = x.publication(1, "elsewhere");
  impostor.endpoint_guid = writer;
  x.announce(impostor);
  for (std::uint16_t key = 1; key <= 300; ++key) {
    auto data = x.publication(key, kTopic);
    data.endpoint_guid = w.endpoint(1000 + key, EntityKind::UserWriterWithKey);
    x.announce(data);
  }
  // X's own publication, after them, is taken.
  x.announce(x.publication(1, kTopic));
  ASSERT_TRUE(eventually([&] { return r.runtime->user_reader_matched_count(r.reader) == 2; }, kLimit));
  EXPECT_EQ(refusals_of(Refusal::kForeignEndpoint) - foreign_before, 301u);
  dispatch(*r.runtime, sample_datagrams(writer, ++sn, kEntityIdUnknown, 16));
  EXPECT_EQ(r.delivered(), 2u);

  const std::uint64_t bound_before = refusals_of(Refusal::kEndpointBound);
  for (std::uint16_t key = 2; key <= 301; ++key) w.announce(w.publication(key, "other"));
  // 255 more fit beside the first, the last 45 do not.
  EXPECT_TRUE(eventually([&] { return refusals_of(Refusal::kEndpointBound) - bound_before >= 45; }, kLimit));
  EXPECT_EQ(refusals_of(Refusal::kEndpointBound) - bound_before, 45u);
  EXPECT_EQ(r.runtime->user_reader_matched_count(r.reader), 2u);
  for (int i = 0; i < 10; ++i) dispatch(*r.runtime, sample_datagrams(writer, ++sn, kEntityIdUnknown, 16));
  EXPECT_EQ(r.delivered(), 12u);
}

// Samples of a writer that their reader does not know are counted once per
// sample, however many fragments each has and however it is addressed;
// a matched writer's samples, and submessages that carry no sample, are
// not.
TEST(Refusals, SamplesOfUnknownWritersAreCountedOncePerSample) {
  ReaderRuntime r;
  ForgedParticipant w(3, *r.runtime);
  w.announce_participant();
  w.announce(w.publication(1, kTopic));
  ASSERT_TRUE(eventually([&] { return r.runtime->user_reader_matched_count(r.reader) == 1; }, kLimit));
  const Guid known = w.endpoint(1, EntityKind::UserWriterWithKey);
  const Guid unknown = w.endpoint(2, EntityKind::UserWriterWithKey);
  const EntityId nobody{{0, 0, 0x77}, EntityKind::UserReaderWithKey};
  const trellic_rtps::writer_datagrams::WriterIdentity unknown_identity{.guid = unknown};
  const auto no_targets = std::make_shared<const std::vector<Locator>>();

  struct Case {
    const char* name;
    std::vector<Bytes> datagrams;
    std::uint64_t counted;
    std::size_t delivered;
  };
  const Case cases[] = {
      {"a matched writer's sample to every reader", sample_datagrams(known, 1, kEntityIdUnknown, 16), 0, 1},
      {"a matched writer's sample in three fragments", sample_datagrams(known, 2, r.reader, 300, 100), 0, 1},
      {"a sample to every reader", sample_datagrams(unknown, 1, kEntityIdUnknown, 16), 1, 0},
      {"a sample to the reader", sample_datagrams(unknown, 2, r.reader, 16), 1, 0},
      {"a sample to a reader that does not exist", sample_datagrams(unknown, 3, nobody, 16), 1, 0},
      {"a sample in three fragments to every reader", sample_datagrams(unknown, 4, kEntityIdUnknown, 300, 100), 1, 0},
      {"a sample in three fragments to the reader", sample_datagrams(unknown, 5, r.reader, 300, 100), 1, 0},
      {"a GAP", {trellic_rtps::writer_datagrams::build_gap_datagram(unknown_identity, 6, r.reader, no_targets)->bytes},
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = refusals_of(Refusal::kUnknownWriter);
    const std::size_t delivered_before = r.delivered();
    dispatch(*r.runtime, c.datagrams);
    EXPECT_EQ(refusals_of(Refusal::kUnknownWriter) - before, c.counted);
    EXPECT_EQ(r.delivered() - delivered_before, c.delivered);
  }
}

}  // namespace
