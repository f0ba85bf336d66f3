// What a running participant refuses and counts by cause, beside the real
// traffic it resembles: announcements of another participant's endpoints,
// announcements past a participant's endpoint bound while its matched
// writer keeps delivering, samples of writers that their reader does not
// know (and whether their writer repaired them later), undecodable and stale
// discovery records, and strangers' submessages to every reader of a writer.
// Announcements come through the metatraffic socket or the runtime's
// dispatch, user datagrams are handed to the runtime's dispatch. Runs inside
// a network namespace of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/forged_participant.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/refused_samples.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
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

  // Another reader of the topic; its samples are left in its channel.
  void add_reader() {
    auto registered = runtime->register_user_reader(UserReaderConfig{.topic_name = kTopic, .type_name = "Probe"});
    if (!registered) throw std::runtime_error("reader registration failed");
    more_readers.push_back(registered->first);
    more_samples.push_back(std::move(registered->second));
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
  std::vector<EntityId> more_readers;
  std::vector<trellic_dcps::sample_channel::Receiver<UserSample>> more_samples;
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

void dispatch(DcpsRuntime& runtime, const std::vector<Bytes>& datagrams, const Locator& from = kFrom) {
  for (const auto& datagram : datagrams) runtime.dispatch_user_traffic(datagram, from);
}

// A HEARTBEAT of writer to every reader matched with it, announcing 1..last.
Bytes heartbeat_datagram(const Guid& writer, trellic_rtps::wire_types::SequenceNumber last) {
  trellic_rtps::submessages::HeartbeatSubmessage heartbeat;
  heartbeat.reader_id = kEntityIdUnknown;
  heartbeat.writer_id = writer.entity_id;
  heartbeat.first_sn = 1;
  heartbeat.last_sn = last;
  heartbeat.count = 1;
  trellic_rtps::message_builder::MessageBuilder builder(65'000, nullptr, {1, 16}, writer.prefix);
  const auto written = heartbeat.write_body(true);
  if (!builder.try_append(trellic_rtps::submessages::kIdHeartbeat, written.flags, written.body)) {
    throw std::runtime_error("append failed");
  }
  return std::move(builder).finish().value().bytes;
}

// A GAP of writer to every reader matched with it, declaring sn irrelevant.
Bytes gap_datagram(const Guid& writer, trellic_rtps::wire_types::SequenceNumber sn) {
  const trellic_rtps::writer_datagrams::WriterIdentity identity{.guid = writer};
  return trellic_rtps::writer_datagrams::build_gap_datagram(identity, sn, kEntityIdUnknown,
                                                            std::make_shared<const std::vector<Locator>>())
      ->bytes;
}

// One DATA of sender's builtin writer to its reader, carrying payload.
Bytes builtin_data(const GuidPrefix& sender, const EntityId& reader, const EntityId& writer,
                   trellic_rtps::wire_types::SequenceNumber sn, Bytes payload) {
  const trellic_rtps::submessages::DataSubmessage data{
      .reader_id = reader, .writer_id = writer, .writer_sn = sn, .payload = trellic_rtps::SharedBytes(payload)};
  const trellic_rtps::wire_types::RtpsHeader header{.guid_prefix = sender, .version = {2, 5}, .vendor_id = {1, 16}};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1}).value();
}

// The announcement of participant n of this file (prefix F0 n ... 01, as
// ForgedParticipant makes it), numbered sn.
Bytes participant_announcement(std::uint8_t n, trellic_rtps::wire_types::SequenceNumber sn) {
  trellic_rtps::participant_data::ParticipantBuiltinTopicData data;
  data.guid = {GuidPrefix{{0xF0, n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, {{0, 0, 1}, EntityKind::Participant}};
  data.builtin_endpoint_set = 0x3C3F;
  data.metatraffic_unicast_locator = kFrom;
  data.default_unicast_locator = kFrom;
  data.lease_duration = {60, 0};
  return trellic_discovery::spdp::SpdpBeacon(data, {1, 16}, sn).serialize().value();
}

// The departure of participant n, sent by participant `by`, numbered sn.
Bytes participant_departure(std::uint8_t n, std::uint8_t by, trellic_rtps::wire_types::SequenceNumber sn) {
  namespace ids = trellic_discovery::builtin_entity_ids;
  const GuidPrefix gone{{0xF0, n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const GuidPrefix sender{{0xF0, by, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  return trellic_discovery::departure::departure_datagram(sender, {1, 16}, std::nullopt, ids::kSpdpReader,
                                                          ids::kSpdpWriter, sn,
                                                          trellic_discovery::departure::kPidParticipantGuid,
                                                          {gone, {{0, 0, 1}, EntityKind::Participant}})
      .value();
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

namespace {

namespace ids = trellic_discovery::builtin_entity_ids;

GuidPrefix participant(std::uint8_t n) { return GuidPrefix{{0xF0, n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}; }

// Every refusal counts once, under its own cause, beside the real case it
// resembles, which counts nothing: a stranger's HEARTBEAT or GAP to every
// reader of a writer that three readers match counts once; undecodable
// participant and endpoint records, a departure naming another participant
// and an announcement older than the participant's departure each count.
TEST(Refusals, EachRefusalCountsOnceByItsOwnCauseBesideTheRealCaseItResembles) {
  ReaderRuntime r;
  r.add_reader();
  r.add_reader();
  ForgedParticipant w(4, *r.runtime);
  w.announce_participant();
  w.announce(w.publication(1, kTopic));
  ASSERT_TRUE(eventually(
      [&] {
        return r.runtime->user_reader_matched_count(r.reader) == 1 &&
               r.runtime->user_reader_matched_count(r.more_readers[0]) == 1 &&
               r.runtime->user_reader_matched_count(r.more_readers[1]) == 1;
      },
      kLimit));
  const Guid writer = w.endpoint(1, EntityKind::UserWriterWithKey);
  const Locator stranger = Locator::udp_v4({10, 9, 8, 7}, 7400);
  // A parameter list cut inside its first parameter's header.
  const Bytes undecodable{0x00, 0x03, 0x00, 0x00, 0x05, 0x00};
  const Bytes record = w.publication(2, "elsewhere").to_pl_cdr_le().value();
  const auto& far_heartbeats = *trellic_rtps::metrics::counters().refused_far_heartbeats;
  const auto refused = [](Refusal cause) { return [cause] { return refusals_of(cause); }; };
  const auto user = [&](Bytes datagram, Locator from) {
    return [&r, datagram, from] { r.runtime->dispatch_user_traffic(datagram, from); };
  };
  const auto meta = [&](Bytes datagram) { return [&r, datagram] { r.runtime->dispatch_metatraffic(datagram, kFrom); }; };

  struct Case {
    const char* name;
    std::function<void()> send;
    std::function<std::uint64_t()> count;
    std::uint64_t counted;
  };
  const Case cases[] = {
      {"the writer's HEARTBEAT to its three readers", user(heartbeat_datagram(writer, 0), kFrom),
       refused(Refusal::kStrangerAddress), 0},
      {"a stranger's HEARTBEAT to the writer's three readers", user(heartbeat_datagram(writer, 0), stranger),
       refused(Refusal::kStrangerAddress), 1},
      {"a stranger's HEARTBEAT far ahead to the writer's three readers",
       user(heartbeat_datagram(writer, trellic_rtps::reliable_reader::kFarSkip * 4), stranger),
       [&] { return far_heartbeats.get(); }, 1},
      {"a stranger's GAP to the writer's three readers", user(gap_datagram(writer, 1), stranger),
       refused(Refusal::kStrangerAddress), 1},
      {"the writer's GAP to its three readers", user(gap_datagram(writer, 1), kFrom), refused(Refusal::kStrangerAddress),
       0},
      {"a participant announcement", meta(participant_announcement(5, 1)), refused(Refusal::kUndecodableParticipant), 0},
      {"a participant announcement that does not decode",
       meta(builtin_data(participant(6), ids::kSpdpReader, ids::kSpdpWriter, 1, undecodable)),
       refused(Refusal::kUndecodableParticipant), 1},
      {"a participant's departure", meta(participant_departure(5, 5, 3)), refused(Refusal::kForeignDeparture), 0},
      {"a departure naming another participant", meta(participant_departure(4, 6, 2)),
       refused(Refusal::kForeignDeparture), 1},
      {"an announcement older than the participant's departure", meta(participant_announcement(5, 2)),
       refused(Refusal::kStaleAnnouncement), 1},
      {"an announcement after the participant's departure", meta(participant_announcement(5, 4)),
       refused(Refusal::kStaleAnnouncement), 0},
      {"an endpoint record", meta(builtin_data(w.prefix(), ids::kSedpPublicationsReader, ids::kSedpPublicationsWriter,
                                               2, record)),
       refused(Refusal::kUndecodableEndpoint), 0},
      {"an endpoint record that does not decode",
       meta(builtin_data(w.prefix(), ids::kSedpPublicationsReader, ids::kSedpPublicationsWriter, 3, undecodable)),
       refused(Refusal::kUndecodableEndpoint), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = c.count();
    c.send();
    EXPECT_EQ(c.count() - before, c.counted);
  }
  // The departure in another's name took nothing away.
  EXPECT_EQ(r.runtime->user_reader_matched_count(r.reader), 1u);
}

// Samples refused as from a writer their reader did not know are kept by
// writer and number: those the writer sends again once it is known are
// repaired; those of a writer never known stay unrepaired, named by their
// writer; those from an address that does not prove their participant's are
// kept apart, whoever sent them.
TEST(Refusals, SamplesRefusedAsFromAnUnknownWriterAreKeptUntilTheWriterRepairsThem) {
  namespace refused_samples = trellic_rtps::refused_samples;
  ReaderRuntime r;
  refused_samples::forget_all();
  ForgedParticipant w(7, *r.runtime);
  w.announce_participant();
  const Guid late = w.endpoint(1, EntityKind::UserWriterWithKey);
  const Guid never = w.endpoint(2, EntityKind::UserWriterWithKey);
  ASSERT_TRUE(eventually([&] { return r.runtime->discovered_participants().size() == 1; }, kLimit));

  for (trellic_rtps::wire_types::SequenceNumber sn = 1; sn <= 3; ++sn) {
    dispatch(*r.runtime, sample_datagrams(late, sn, kEntityIdUnknown, 16));
  }
  dispatch(*r.runtime, sample_datagrams(never, 1, r.reader, 16));
  dispatch(*r.runtime, sample_datagrams(never, 2, r.reader, 300, 100));
  // From an address that is not the participant's, and from a participant
  // nobody announced.
  dispatch(*r.runtime, sample_datagrams(never, 3, r.reader, 16), Locator::udp_v4({10, 9, 8, 7}, 7400));
  const Guid unannounced{participant(8), {{0, 0, 1}, EntityKind::UserWriterWithKey}};
  dispatch(*r.runtime, sample_datagrams(unannounced, 1, kEntityIdUnknown, 16));
  // Counted, but offered to no reader of ours: a reader that is gone, and a
  // builtin writer's DATA on the user port.
  const EntityId gone{{0, 0, 0x77}, EntityKind::UserReaderWithKey};
  dispatch(*r.runtime, sample_datagrams(never, 4, gone, 16));
  dispatch(*r.runtime, sample_datagrams(Guid{w.prefix(), trellic_discovery::builtin_entity_ids::kSedpPublicationsWriter},
                                        1, kEntityIdUnknown, 16));
  EXPECT_EQ(r.delivered(), 0u);
  auto outstanding = refused_samples::outstanding();
  EXPECT_EQ(outstanding.unrepaired, 5u);
  EXPECT_EQ(outstanding.unproven, 2u);
  EXPECT_EQ(outstanding.repaired, 0u);

  // Known now, the writer repairs what it sent before.
  w.announce(w.publication(1, kTopic));
  ASSERT_TRUE(eventually([&] { return r.runtime->user_reader_matched_count(r.reader) == 1; }, kLimit));
  for (trellic_rtps::wire_types::SequenceNumber sn = 1; sn <= 3; ++sn) {
    dispatch(*r.runtime, sample_datagrams(late, sn, r.reader, 16));
  }
  EXPECT_EQ(r.delivered(), 3u);
  outstanding = refused_samples::outstanding();
  EXPECT_EQ(outstanding.unrepaired, 2u);
  EXPECT_EQ(outstanding.unproven, 2u);
  EXPECT_EQ(outstanding.repaired, 3u);
  ASSERT_EQ(outstanding.writers.size(), 1u);
  EXPECT_EQ(outstanding.writers[0].first, never);
  EXPECT_EQ(outstanding.writers[0].second, 2u);
  refused_samples::forget_all();
}

}  // namespace
