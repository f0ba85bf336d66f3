/*
 * Tests the SEDP stack end to end through encoded datagrams. Small helpers build DATA, HEARTBEAT,
 * ACKNACK and NACK_FRAG submessages from a remote participant, feed them through sedp_receives,
 * and then inspect the returned events, the discovered-endpoints cache, the reliable readers' and
 * writers' proxies and the global refusal counters. Discovery must come before traffic:
 * on_participant_discovered creates the proxies that routing, acknowledgement and tick output
 * depend on. The tests cover proxy creation, routing, ordered delivery with skipped samples, byte
 * budgets and bounds, and refusal of endpoints a participant does not own. They also cover tick
 * heartbeats and acknowledgements, and how new announcements and repairs reach known participants.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/discovery/sedp/stack.hpp"
#include "datagram_fixture.hpp"
#include "trellic/discovery/testing/discovery_fixtures.hpp"
#include "trellic/discovery/testing/received_datagram.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/parameter_ids.hpp"
#include "trellic/rtps/wire/parameter_values.hpp"
#include "trellic/rtps/wire/pl_cdr.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_discovery::sedp::stack::SedpEvents;
using trellic_discovery::sedp::stack::SedpStack;
using trellic_discovery::testing::DatagramFixture;
using trellic_discovery::testing::endpoint_of;
using trellic_discovery::testing::metatraffic_locator;
using trellic_discovery::testing::participant;
using trellic_discovery::testing::prefix_of;
using trellic_discovery::testing::publication;
using trellic_discovery::testing::sedp_receives;
using trellic_discovery::testing::subscription;
using trellic_rtps::SharedBytes;
using trellic_rtps::metrics::Refusal;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::kEntityIdUnknown;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::wire_types::SequenceNumber;
namespace ids = trellic_discovery::builtin_entity_ids;
namespace sm = trellic_rtps::submessages;

// Participant numbers handed to prefix_of: the stack under test always runs as participant 1, and
// the peer it hears from is participant 2.
constexpr std::uint8_t kLocal = 1;
constexpr std::uint8_t kRemote = 2;

// Builds a keyed user-writer GUID under the remote prefix, so the stack accepts it as an endpoint
// the remote participant owns.
Guid remote_writer_endpoint(std::uint16_t key) {
  return endpoint_of(prefix_of(kRemote), key, EntityKind::UserWriterWithKey);
}
Guid remote_reader_endpoint(std::uint16_t key) {
  return endpoint_of(prefix_of(kRemote), key, EntityKind::UserReaderWithKey);
}

// A DATA of a SEDP writer to the SEDP reader of the same topic.
sm::DataSubmessage sedp_data(const EntityId& writer, SequenceNumber sn, std::vector<std::uint8_t> payload) {
  // Only the subscriptions writer is paired with the subscriptions reader; every other writer id,
  // including the publications writer, addresses the publications reader.
  const EntityId reader =
      writer == ids::kSedpSubscriptionsWriter ? ids::kSedpSubscriptionsReader : ids::kSedpPublicationsReader;
  return {.reader_id = reader, .writer_id = writer, .writer_sn = sn, .payload = SharedBytes(std::move(payload))};
}

// Takes the submessage by value and returns the changed copy, so one base submessage can be
// readdressed per test case without touching the original.
sm::DataSubmessage addressed_to(sm::DataSubmessage data, const EntityId& reader) {
  data.reader_id = reader;
  return data;
}

sm::DataSubmessage from_writer(sm::DataSubmessage data, const EntityId& writer) {
  data.writer_id = writer;
  return data;
}

std::vector<std::uint8_t> encoded_publication(std::uint16_t key) {
  // Serialises a default publication for the remote writer with the given key as little-endian
  // PL_CDR; value() assumes the encoding succeeds.
  return publication(remote_writer_endpoint(key)).to_pl_cdr_le().value();
}

// What a peer sends when it disposes an endpoint: only the key in the payload.
std::vector<std::uint8_t> key_only_payload(std::uint16_t key) {
  // The list carries only PID_ENDPOINT_GUID, so the payload has no topic or type and is expected
  // not to decode as a full publication.
  trellic_rtps::parameter_list::ParameterList list;
  trellic_rtps::parameter_values::push_guid(list, trellic_rtps::parameter_ids::PID_ENDPOINT_GUID,
                                            remote_writer_endpoint(key));
  return trellic_rtps::pl_cdr::encode_le(list).value();
}

std::vector<std::uint16_t> publication_keys(const SedpEvents& events) {
  // Rebuilds each delivered publication's key from entity_key bytes 1 and 2, read big-endian, so
  // tests can compare plain key lists such as {2, 3, 4} in delivery order.
  std::vector<std::uint16_t> keys;
  for (const auto& p : events.publications) {
    keys.push_back(static_cast<std::uint16_t>(p.endpoint_guid.entity_id.entity_key[1] << 8 |
                                              p.endpoint_guid.entity_id.entity_key[2]));
  }
  return keys;
}

// A stack that has discovered the remote participant with every SEDP endpoint.
SedpStack stack_knowing_remote() {
  // The local prefix and the vendor id {0x01, 0xF0} are the identity that every stack in these
  // tests shares; the vendor test below treats this id as "our vendor".
  SedpStack stack(prefix_of(kLocal), {0x01, 0xF0});
  // Uses the full default participant data, so the stack gets writer proxies in both SEDP readers
  // and reader proxies in both SEDP writers, all pointing at the remote metatraffic locator.
  stack.on_participant_discovered(participant(kRemote));
  return stack;
}

TEST(SedpStack, DiscoveredParticipantGetsProxiesForTheEndpointsItAnnounces) {
  // Three variants of the remote participant: without a metatraffic unicast locator, without any
  // unicast locator, and with a builtin endpoint set that produces writer proxies only.
  auto without_metatraffic = participant(kRemote);
  without_metatraffic.metatraffic_unicast_locator.reset();
  auto without_locators = without_metatraffic;
  without_locators.default_unicast_locator.reset();
  auto announcers_only = participant(kRemote);
  announcers_only.builtin_endpoint_set = 0x04 | 0x10;

  // Each case gives the expected count of remote SEDP writer proxies held by each local reader,
  // the count of remote reader proxies held by each local writer, and the locators those proxies
  // must carry.
  struct Case {
    const char* name;
    trellic_rtps::participant_data::ParticipantBuiltinTopicData data;
    std::size_t writer_proxies_in_readers;
    std::size_t reader_proxies_in_writers;
    std::vector<Locator> locators;
  };
  // The fallback order is shown by the cases: metatraffic unicast first, then default unicast,
  // then none. A participant announcing the local prefix gets no proxies at all.
  const Case cases[] = {
      {"full set", participant(kRemote), 1, 1, {metatraffic_locator(kRemote)}},
      {"announcers only", announcers_only, 1, 0, {metatraffic_locator(kRemote)}},
      {"default unicast only", without_metatraffic, 1, 1, {*without_metatraffic.default_unicast_locator}},
      {"no locators", without_locators, 1, 1, {}},
      {"own announcement", participant(kLocal), 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stack per case, so proxies from an earlier case cannot inflate the counts.
    SedpStack stack(prefix_of(kLocal), {0x01, 0xF0});
    stack.on_participant_discovered(c.data);
    const auto& pub_writers = stack.publications_reader.reliable_reader().writers();
    const auto& sub_writers = stack.subscriptions_reader.reliable_reader().writers();
    const auto& pub_readers = stack.publications_writer.reader_proxies();
    const auto& sub_readers = stack.subscriptions_writer.reader_proxies();
    ASSERT_EQ(pub_writers.size(), c.writer_proxies_in_readers);
    ASSERT_EQ(sub_writers.size(), c.writer_proxies_in_readers);
    ASSERT_EQ(pub_readers.size(), c.reader_proxies_in_writers);
    ASSERT_EQ(sub_readers.size(), c.reader_proxies_in_writers);
    if (c.writer_proxies_in_readers == 1) {
      EXPECT_EQ(pub_writers[0].proxy.guid, (Guid{prefix_of(kRemote), ids::kSedpPublicationsWriter}));
      EXPECT_EQ(sub_writers[0].proxy.guid, (Guid{prefix_of(kRemote), ids::kSedpSubscriptionsWriter}));
      EXPECT_EQ(pub_writers[0].proxy.unicast_locators, c.locators);
      // A first available SN of 1 with a last available SN of 0 is an empty range: nothing has
      // been heard from the writer yet.
      EXPECT_EQ(pub_writers[0].proxy.first_available_sn, 1);
      EXPECT_EQ(pub_writers[0].proxy.last_available_sn, 0);
    }
    if (c.reader_proxies_in_writers == 1) {
      EXPECT_EQ(pub_readers[0].guid, (Guid{prefix_of(kRemote), ids::kSedpPublicationsReader}));
      EXPECT_EQ(sub_readers[0].guid, (Guid{prefix_of(kRemote), ids::kSedpSubscriptionsReader}));
      EXPECT_EQ(sub_readers[0].unicast_locators, c.locators);
      // An acked SN of 0 means the new reader proxy has acknowledged nothing, so every sample in
      // the writer's history is still owed to it.
      EXPECT_EQ(sub_readers[0].acked_sn, 0);
      EXPECT_EQ(sub_readers[0].representation, 2);
    }
  }
}

TEST(SedpStack, DeliveredAnnouncementIsCachedAndReportedOnce) {
  SedpStack stack = stack_knowing_remote();
  const auto datagram = DatagramFixture(prefix_of(kRemote))
                            .data(sedp_data(ids::kSedpPublicationsWriter, 1, encoded_publication(7)))
                            .bytes();

  // The remote writer's first sample is SN 1, so it is delivered at once rather than held for an
  // earlier one.
  const auto first = sedp_receives(stack, datagram, RuntimeTime(3s));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(publication_keys(*first), std::vector<std::uint16_t>{7});
  EXPECT_TRUE(first->subscriptions.empty());
  ASSERT_TRUE(stack.endpoints.publications().contains(remote_writer_endpoint(7)));
  // The cache stamps the entry with the time of the receive call, here 3s.
  EXPECT_EQ(stack.endpoints.publications().at(remote_writer_endpoint(7)).last_seen, RuntimeTime(3s));

  // The same bytes again carry SN 1, which the reader has already delivered, so the duplicate
  // yields an empty event set rather than a second report; the result is still a value, not an
  // error.
  const auto repeated = sedp_receives(stack, datagram, RuntimeTime(4s));
  ASSERT_TRUE(repeated.has_value());
  EXPECT_TRUE(repeated->empty());
}

TEST(SedpStack, TypeIdentifiersAreReadOnlyFromParticipantsOfOurVendor) {
  namespace ti = trellic_types::type_identifier;
  // Both announcements carry a Float64 primitive type identifier; the sender's vendor id in the
  // datagram header decides whether the stack keeps it.
  const ti::TypeIdentifier float64(ti::Primitive{ti::PrimitiveKind::Float64});
  auto announced_publication = publication(remote_writer_endpoint(1));
  announced_publication.type_identifier = float64;
  auto announced_subscription = subscription(remote_reader_endpoint(3));
  announced_subscription.type_identifier = float64;
  const auto pub = sedp_data(ids::kSedpPublicationsWriter, 1, announced_publication.to_pl_cdr_le().value());
  const auto sub = sedp_data(ids::kSedpSubscriptionsWriter, 1, announced_subscription.to_pl_cdr_le().value());
  struct Case {
    const char* name;
    trellic_rtps::wire_types::VendorId vendor;
    bool read;
  };
  // Only the vendor id differs between the cases; the publication and subscription bytes are
  // identical in both.
  for (const Case& c : {Case{"our vendor", {0x01, 0xF0}, true}, Case{"another vendor", {0x01, 0x0F}, false}}) {
    SCOPED_TRACE(c.name);
    SedpStack stack = stack_knowing_remote();
    const auto datagram = DatagramFixture(prefix_of(kRemote), c.vendor).data(pub).data(sub).bytes();
    const auto events = sedp_receives(stack, datagram, RuntimeTime(1s));
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->publications.size(), 1u);
    ASSERT_EQ(events->subscriptions.size(), 1u);
    auto expected_publication = announced_publication;
    auto expected_subscription = announced_subscription;
    // For a foreign vendor the expected values lose their type identifier: the publication's is
    // reset, and the subscription's is set to its empty value.
    if (!c.read) {
      expected_publication.type_identifier.reset();
      expected_subscription.type_identifier = {};
    }
    EXPECT_EQ(events->publications[0], expected_publication);
    EXPECT_EQ(events->subscriptions[0], expected_subscription);
  }
}

TEST(SedpStack, RoutesDataByReaderIdOrElseByWriterIdFromParticipantsWithProxiesOnly) {
  // Both samples are SN 1 from their writers, so whenever routing succeeds they are deliverable at
  // once, and the counts below show only where they were routed.
  const auto pub = sedp_data(ids::kSedpPublicationsWriter, 1, encoded_publication(1));
  const auto sub =
      sedp_data(ids::kSedpSubscriptionsWriter, 1, subscription(remote_reader_endpoint(3)).to_pl_cdr_le().value());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> datagram;
    std::size_t publications;
    std::size_t subscriptions;
  };
  // An unknown reader id (all zeros) falls back to the writer id; routing to a non-SEDP writer, to
  // the SPDP reader, or from prefix 9, which was never discovered, delivers nothing and caches
  // nothing, yet still returns events.
  const Case cases[] = {
      {"to the publications reader", DatagramFixture(prefix_of(kRemote)).data(pub).bytes(), 1, 0},
      {"to the subscriptions reader", DatagramFixture(prefix_of(kRemote)).data(sub).bytes(), 0, 1},
      {"to reader 00000000 from the publications writer",
       DatagramFixture(prefix_of(kRemote)).data(addressed_to(pub, kEntityIdUnknown)).bytes(), 1, 0},
      {"to reader 00000000 from the subscriptions writer",
       DatagramFixture(prefix_of(kRemote)).data(addressed_to(sub, kEntityIdUnknown)).bytes(), 0, 1},
      {"to reader 00000000 from another writer",
       DatagramFixture(prefix_of(kRemote))
           .data(from_writer(addressed_to(pub, kEntityIdUnknown), ids::kWlpWriter))
           .bytes(),
       0, 0},
      {"to the participant reader",
       DatagramFixture(prefix_of(kRemote)).data(addressed_to(pub, ids::kSpdpReader)).bytes(), 0, 0},
      {"from a participant without proxies", DatagramFixture(prefix_of(9)).data(pub).bytes(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SedpStack stack = stack_knowing_remote();
    // The cache sizes are checked as well as the events, so a sample that was routed but not
    // cached would also fail.
    const auto events = sedp_receives(stack, c.datagram, RuntimeTime(1s));
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->publications.size(), c.publications);
    EXPECT_EQ(events->subscriptions.size(), c.subscriptions);
    EXPECT_EQ(stack.endpoints.publications().size(), c.publications);
    EXPECT_EQ(stack.endpoints.subscriptions().size(), c.subscriptions);
  }
}

TEST(SedpStack, HeartbeatReachesTheReaderNamedByItsReaderIdOrElseByItsWriterId) {
  // SN 2 of the subscriptions writer, with SN 1 never sent.
  const auto held =
      sedp_data(ids::kSedpSubscriptionsWriter, 2, subscription(remote_reader_endpoint(5)).to_pl_cdr_le().value());
  // Once addressed to the subscriptions reader by name, and once to the unknown reader id, where
  // the writer id must pick the reader.
  for (const EntityId reader_id : {ids::kSedpSubscriptionsReader, kEntityIdUnknown}) {
    SCOPED_TRACE(reader_id.debug());
    SedpStack stack = stack_knowing_remote();
    // SN 1 was never seen, so SN 2 waits until the writer says 1 is gone.
    ASSERT_TRUE(
        sedp_receives(stack, DatagramFixture(prefix_of(kRemote)).data(held).bytes(), RuntimeTime(1s))->empty());
    // A first SN of 2 tells the reader that SN 1 is no longer available, so the held SN 2 becomes
    // deliverable on this heartbeat alone.
    const sm::HeartbeatSubmessage heartbeat{
        .reader_id = reader_id, .writer_id = ids::kSedpSubscriptionsWriter, .first_sn = 2, .last_sn = 2};
    const auto events =
        sedp_receives(stack, DatagramFixture(prefix_of(kRemote)).heartbeat(heartbeat).bytes(), RuntimeTime(2s));
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->subscriptions.size(), 1u);
    EXPECT_EQ(events->subscriptions[0].endpoint_guid, remote_reader_endpoint(5));
    // last_seen is the heartbeat's receive time (2s), not the 1s arrival of the DATA, because the
    // entry is cached only on release.
    EXPECT_EQ(stack.endpoints.subscriptions().at(remote_reader_endpoint(5)).last_seen, RuntimeTime(2s));
  }
}

TEST(SedpStack, UndecodableSampleIsSkippedWhileTheSamplesReleasedWithItAndAfterItAreDelivered) {
  SedpStack stack = stack_knowing_remote();
  // The key-only payload takes SN 1 with the key flag set, which fills the gap that SN 2 and SN 3
  // wait on, even though it is third in the datagram.
  auto dispose = sedp_data(ids::kSedpPublicationsWriter, 1, key_only_payload(9));
  dispose.key_flag = true;
  // 2 and 3 wait for 1; 1 releases all three at once; 4 follows on its own.
  const auto datagram = DatagramFixture(prefix_of(kRemote))
                            .data(sedp_data(ids::kSedpPublicationsWriter, 2, encoded_publication(2)))
                            .data(sedp_data(ids::kSedpPublicationsWriter, 3, encoded_publication(3)))
                            .data(dispose)
                            .data(sedp_data(ids::kSedpPublicationsWriter, 4, encoded_publication(4)))
                            .bytes();
  // The order inside the datagram is 2, 3, 1, 4: the first two wait, the key-only sample at SN 1
  // releases them, and SN 4 is then next in line.
  const auto events = sedp_receives(stack, datagram, RuntimeTime(1s));
  ASSERT_TRUE(events.has_value());
  // SN 1 gives no event and no cache entry, yet delivery goes on past it; key 9 must not appear.
  EXPECT_EQ(publication_keys(*events), (std::vector<std::uint16_t>{2, 3, 4}));
  EXPECT_EQ(stack.endpoints.publications().size(), 3u);
  EXPECT_FALSE(stack.endpoints.publications().contains(remote_writer_endpoint(9)));
}

// Announcements that wait for an earlier one count against their
// participant's byte budget together with what it has cached: a flood sent
// out of order (its first announcement held back) stores no more than the
// budget leaves, and what it does not store stays missing, so the writer's
// repairs still deliver it in order.
TEST(SedpStack, OutOfOrderAnnouncementsWaitWithinTheParticipantsBudgetAndTheRestIsRepaired) {
  using trellic_discovery::sedp::cache::DiscoveredEndpointsCache;
  // The per-participant byte budget comes from the cache's default, so the test adapts if that
  // constant changes.
  constexpr std::size_t kBudget = DiscoveredEndpointsCache::kDefaultBytesPerParticipant;
  SedpStack stack = stack_knowing_remote();
  const GuidPrefix remote = prefix_of(kRemote);
  // Each announcement carries a 40,000-character second argument to publication, which the later
  // test uses as the topic name, so a few dozen samples are enough to exceed the budget. Its key
  // equals its SN.
  auto big = [](std::uint16_t key) {
    return sedp_data(ids::kSedpPublicationsWriter, key,
                     publication(remote_writer_endpoint(key), std::string(40'000, 'x')).to_pl_cdr_le().value());
  };
  // All sends use the same time, 1s; only ordering and byte budgets matter here.
  auto send = [&](SequenceNumber sn) {
    return sedp_receives(stack, DatagramFixture(remote).data(big(static_cast<std::uint16_t>(sn))).bytes(),
                                 RuntimeTime(1s));
  };
  // Ten in order are cached; 12 to 60 arrive while 11 is missing.
  for (SequenceNumber sn = 1; sn <= 10; ++sn) ASSERT_EQ(send(sn)->publications.size(), 1u);
  // The cached bytes are recorded before the flood, since the waiting samples must fit in what the
  // budget has left after them.
  const std::size_t cached = stack.endpoints.bytes_of(remote);
  // SN 11 is skipped, so SN 12 to 60 can only wait or be dropped, and none is delivered.
  for (SequenceNumber sn = 12; sn <= 60; ++sn) ASSERT_TRUE(send(sn)->empty());
  EXPECT_GT(stack.waiting_bytes_of(remote), 0u);
  EXPECT_LE(cached + stack.waiting_bytes_of(remote), kBudget);
  // Another participant's announcements wait within a budget of their own.
  stack.on_participant_discovered(participant(kRemote + 1));
  // Participant 3 sends its SN 2 while its SN 1 is missing, so it waits as well, counted
  // separately under its own prefix.
  const auto other = DatagramFixture(prefix_of(kRemote + 1)).data(big(2)).bytes();
  ASSERT_TRUE(sedp_receives(stack, other, RuntimeTime(1s))->empty());
  EXPECT_GT(stack.waiting_bytes_of(prefix_of(kRemote + 1)), 0u);

  // 11 releases what waited; the writer then repairs the rest in order. What
  // the cache's own budget refuses is dropped there and counted; nothing
  // is skipped as if the writer had given it up.
  ASSERT_FALSE(send(11)->publications.empty());
  // The re-sent SN 12 to 60 play the writer's repairs; their results are ignored because only the
  // end state is checked.
  for (SequenceNumber sn = 12; sn <= 60; ++sn) (void)send(sn);
  // front() is the remote participant's publications writer proxy, the first discovered.
  const auto& state = stack.publications_reader.reliable_reader().writers().front();
  // Delivery reached SN 60, so every SN was delivered or dropped by the cache; none was marked
  // lost.
  EXPECT_EQ(state.delivered_up_to, 60);
  EXPECT_EQ(stack.waiting_bytes_of(remote), 0u);
  EXPECT_LE(stack.endpoints.bytes_of(remote), kBudget);
  EXPECT_GT(stack.endpoints.refused(), 0u);
}

std::uint64_t refusals_of(Refusal cause) {
  // The refusal counters are process-wide and indexed by cause, so tests read the counter before
  // and after and compare the difference, never the absolute value.
  return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(cause)];
}

// An announcement that would wait past a byte budget (its participant's, or
// that of all participants) is refused and counted once, however often its
// writer repairs it while the budget stays spent; beside it the sender's next
// announcement in line is taken at once and releases what waited.
TEST(SedpStack, AnAnnouncementRefusedWhileWaitingIsCountedOnceHoweverOftenItIsRepaired) {
  using trellic_discovery::sedp::cache::DiscoveredEndpointsCache;
  // Each case chooses which budget runs out: the remote participant's own, or a shared one for all
  // participants that other participants have partly filled first.
  struct Case {
    const char* budget;
    DiscoveredEndpointsCache::InAll in_all;
    std::uint8_t others;  // participants that cached 5 announcements each before
    Refusal cause;
  };
  // With two others each caching five samples of about 40,000 bytes, the 600,000-byte shared
  // budget leaves room for only some of the remote's waiting samples.
  const Case cases[] = {
      {"of the participant", {}, 0, Refusal::kEndpointBytes},
      {"in all", {.endpoints_per_kind = 65'536, .bytes = 600'000}, 2, Refusal::kEndpointBytesInAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    // The third constructor argument sets the limits for all participants; an empty InAll keeps
    // the defaults.
    SedpStack stack(prefix_of(kLocal), {0x01, 0xF0}, c.in_all);
    auto send = [&](std::uint8_t from, SequenceNumber sn) {
      // The endpoint key is taken from the SN, so each SN names a different endpoint.
      const Guid endpoint = endpoint_of(prefix_of(from), static_cast<std::uint16_t>(sn), EntityKind::UserWriterWithKey);
      const auto data = sedp_data(ids::kSedpPublicationsWriter, sn,
                                  publication(endpoint, std::string(40'000, 'x')).to_pl_cdr_le().value());
      return sedp_receives(stack, DatagramFixture(prefix_of(from)).data(data).bytes(), RuntimeTime(1s)).value();
    };
    // Others are numbered 3 and up (kRemote + 1, kRemote + 2), so they never share a prefix with
    // the remote participant.
    for (std::uint8_t other = 1; other <= c.others; ++other) {
      const std::uint8_t from = static_cast<std::uint8_t>(kRemote + other);
      stack.on_participant_discovered(participant(from));
      for (SequenceNumber sn = 1; sn <= 5; ++sn) ASSERT_EQ(send(from, sn).publications.size(), 1u);
    }
    stack.on_participant_discovered(participant(kRemote));
    // 2 to 40 while 1 is missing: some wait, the rest are refused.
    const std::uint64_t before = refusals_of(c.cause);
    for (SequenceNumber sn = 2; sn <= 40; ++sn) ASSERT_TRUE(send(kRemote, sn).empty());
    // 39 samples (SN 2 to 40) were sent: some were refused but not all, which is why the count
    // lies strictly between 0 and 39.
    const std::uint64_t refused = refusals_of(c.cause) - before;
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, 39u);
    EXPECT_GT(stack.waiting_bytes_of(prefix_of(kRemote)), 0u);
    // Repaired twice more while 1 is still missing: nothing counted again.
    for (int repair = 0; repair < 2; ++repair) {
      // Each repair resends the same 39 SNs while SN 1 is still missing; the checks after the loop
      // require that these do not count again.
      for (SequenceNumber sn = 2; sn <= 40; ++sn) ASSERT_TRUE(send(kRemote, sn).empty());
    }
    EXPECT_EQ(refusals_of(c.cause) - before, refused);
    // The next in line is taken, and what waited comes with it (into the
    // cache, or refused by its budget there).
    const std::uint64_t cache_refused = stack.endpoints.refused();
    // SN 1 is delivered at once and releases every waiting sample: at least itself and one waiter,
    // hence at least 2.
    const std::size_t released = send(kRemote, 1).publications.size();
    EXPECT_GE(released, 2u);
    // Every SN that was not refused while waiting is delivered or refused by the cache: SN 1 plus
    // the 39 minus refused waiters, 40 minus refused in all. For example, with 25 refused,
    // released plus cache refusals is 15.
    EXPECT_EQ(released + (stack.endpoints.refused() - cache_refused), 40u - refused);
    // Nothing is still waiting once SN 1 has arrived.
    EXPECT_EQ(stack.waiting_bytes_of(prefix_of(kRemote)), 0u);
  }
}

// What matching needs of a datagram: the endpoints it added to the cache or
// changed there. At its bound a participant's newer endpoints are refused
// and counted, and the ones it announced before stay.
TEST(SedpStack, EventsNameChangedEndpointsAndTheBoundRefusesNewerOnes) {
  using trellic_discovery::sedp::stack::kMaxEndpointsPerParticipant;
  // Each call takes the next SN and stamps the receive time at SN milliseconds, so every
  // announcement is the next in line and delivered at once.
  SedpStack stack = stack_knowing_remote();
  const GuidPrefix remote = prefix_of(kRemote);
  SequenceNumber sn = 0;
  auto announce = [&](std::uint16_t key, const std::string& topic) {
    return sedp_receives(stack, DatagramFixture(remote)
                             .data(sedp_data(ids::kSedpPublicationsWriter, ++sn,
                                             publication(remote_writer_endpoint(key), topic).to_pl_cdr_le().value()))
                             .bytes(),
                         RuntimeTime(sn * 1ms))
        .value();
  };
  // A new endpoint is reported both as delivered and as changed.
  const auto first = announce(1, "Chatter");
  EXPECT_EQ(first.changed_publications, std::vector<Guid>{remote_writer_endpoint(1)});
  // Announced again unchanged: delivered, but nothing to match.
  const auto repeated = announce(1, "Chatter");
  // The same key and topic is still delivered as a publication but is not listed as changed.
  EXPECT_EQ(repeated.publications.size(), 1u);
  EXPECT_TRUE(repeated.changed_publications.empty());
  // Only the topic differs from the cached entry, so the endpoint is listed as changed again.
  EXPECT_EQ(announce(1, "Other").changed_publications, std::vector<Guid>{remote_writer_endpoint(1)});

  // Keys 2 up to the bound fill the participant's endpoints to exactly
  // kMaxEndpointsPerParticipant, together with key 1.
  for (std::uint16_t key = 2; key <= kMaxEndpointsPerParticipant; ++key) {
    ASSERT_EQ(announce(key, "Chatter").changed_publications, std::vector<Guid>{remote_writer_endpoint(key)});
  }
  const std::uint64_t before = refusals_of(Refusal::kEndpointBound);
  // 300 new keys past the bound each return empty events and each add one kEndpointBound refusal.
  for (std::uint16_t key = 1000; key < 1300; ++key) EXPECT_TRUE(announce(key, "Chatter").empty());
  EXPECT_EQ(refusals_of(Refusal::kEndpointBound) - before, 300u);
  // The cache keeps the earlier endpoints; newer ones are dropped rather than evicting older ones.
  EXPECT_EQ(stack.endpoints.publications().size(), kMaxEndpointsPerParticipant);
  EXPECT_TRUE(stack.endpoints.publications().contains(remote_writer_endpoint(1)));
  // A refresh of a cached endpoint still counts.
  EXPECT_EQ(announce(1, "Chatter").changed_publications, std::vector<Guid>{remote_writer_endpoint(1)});
}

// A participant X announces, through its own SEDP writers, endpoints of the
// participant R: a publication with the GUID of R's writer on another
// topic, a subscription and 300 publications with R's prefix, and a
// departure of R's writer. Each is refused and counted, and R's writer stays
// as R announced it; X's own publication and R's own departure are taken.
TEST(SedpStack, AParticipantSpeaksOnlyForItsOwnEndpoints) {
  // The forger is participant 3, discovered alongside the real participant 2.
  constexpr std::uint8_t kForger = kRemote + 1;
  SedpStack stack = stack_knowing_remote();
  stack.on_participant_discovered(participant(kForger));
  const GuidPrefix real = prefix_of(kRemote);
  const GuidPrefix forger = prefix_of(kForger);
  const Guid real_writer = remote_writer_endpoint(7);
  // Builds a datagram sent under the given prefix, carrying one SEDP DATA from the given writer
  // id.
  auto from = [&](const GuidPrefix& sender, const EntityId& writer, SequenceNumber sn, std::vector<std::uint8_t> p) {
    return DatagramFixture(sender).data(sedp_data(writer, sn, std::move(p))).bytes();
  };
  // Builds a departure datagram from the sender's publications writer, naming the departed
  // endpoint by its GUID; value() assumes the build succeeds.
  auto departure_of = [&](const GuidPrefix& sender, SequenceNumber sn, const Guid& gone) {
    return trellic_discovery::departure::departure_datagram(sender, {0x01, 0x0F}, std::nullopt,
                                                            ids::kSedpPublicationsReader, ids::kSedpPublicationsWriter,
                                                            sn, trellic_discovery::departure::kPidEndpointGuid, gone)
        .value();
  };
  // The real participant announces its writer with key 7 first, so the forger's attempts face an
  // endpoint already cached with topic "Chatter".
  ASSERT_EQ(sedp_receives(stack, from(real, ids::kSedpPublicationsWriter, 1, encoded_publication(7)), RuntimeTime(1s))
                ->publications.size(),
            1u);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> datagram;
  };
  // The first two cases use SN 1 of the forger's two different writers, and the departure uses SN
  // 2 of its publications writer after case one's SN 1. Each sample is therefore next in line and
  // reaches the ownership check.
  const Case cases[] = {
      {"publication with the real writer's GUID",
       from(forger, ids::kSedpPublicationsWriter, 1, publication(real_writer, "Forged").to_pl_cdr_le().value())},
      {"subscription with the real participant's prefix",
       from(forger, ids::kSedpSubscriptionsWriter, 1, subscription(remote_reader_endpoint(3)).to_pl_cdr_le().value())},
      {"departure of the real writer", departure_of(forger, 2, real_writer)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = refusals_of(Refusal::kForeignEndpoint);
    const auto events = sedp_receives(stack, c.datagram, RuntimeTime(2s));
    ASSERT_TRUE(events.has_value());
    // Refused samples give no events, and each adds exactly one kForeignEndpoint refusal.
    EXPECT_TRUE(events->empty());
    EXPECT_EQ(refusals_of(Refusal::kForeignEndpoint) - before, 1u);
    ASSERT_TRUE(stack.endpoints.publications().contains(real_writer));
    // The real writer keeps its topic after every case, so the forged publication replaced
    // nothing.
    EXPECT_EQ(stack.endpoints.publications().at(real_writer).data.topic_name, "Chatter");
    EXPECT_TRUE(stack.endpoints.subscriptions().empty());
  }

  // A fresh baseline, since the cases above have already added three refusals.
  const std::uint64_t before = refusals_of(Refusal::kForeignEndpoint);
  // The forger's own publication uses SN 3, the next in line after its departure at SN 2.
  const Guid own = endpoint_of(forger, 1, EntityKind::UserWriterWithKey);
  EXPECT_EQ(sedp_receives(stack, from(forger, ids::kSedpPublicationsWriter, 3, publication(own).to_pl_cdr_le().value()),
                          RuntimeTime(3s))
                ->changed_publications,
            std::vector<Guid>{own});
  for (std::uint16_t key = 1; key <= 300; ++key) {
    // SN 4 to 303 carry publications under the real participant's prefix (encoded_publication uses
    // the remote prefix), so all 300 are foreign, not refused by the endpoint bound.
    const auto events = sedp_receives(
        stack, from(forger, ids::kSedpPublicationsWriter, 3 + key, encoded_publication(1000 + key)), RuntimeTime(4s));
    EXPECT_TRUE(events->empty());
  }
  EXPECT_EQ(refusals_of(Refusal::kForeignEndpoint) - before, 300u);
  // Per-participant maps show one endpoint each: the real one's key 7 and the forger's own.
  EXPECT_EQ(stack.endpoints.publications_by_participant().at(real).size(), 1u);
  EXPECT_EQ(stack.endpoints.publications_by_participant().at(forger).size(), 1u);

  // The real participant's departure of its own writer, at SN 2 after its SN 1, is accepted and
  // adds no refusal.
  EXPECT_EQ(sedp_receives(stack, departure_of(real, 2, real_writer), RuntimeTime(5s))->departed_publications,
            std::vector<Guid>{real_writer});
  EXPECT_EQ(refusals_of(Refusal::kForeignEndpoint) - before, 300u);
}

TEST(SedpStack, AcknowledgementsAndFragmentRequestsReachTheWriterTheyName) {
  SedpStack stack = stack_knowing_remote();
  // Five local announcements per writer give SNs 1 to 5, so the requested SNs and fragments below
  // refer to samples that exist.
  for (std::uint16_t key = 1; key <= 5; ++key) {
    ASSERT_TRUE(stack.publications_writer.announce(
        publication(endpoint_of(prefix_of(kLocal), key, EntityKind::UserWriterWithKey))));
    ASSERT_TRUE(stack.subscriptions_writer.announce(
        subscription(endpoint_of(prefix_of(kLocal), key, EntityKind::UserReaderWithKey))));
  }
  // Bits 0 and 4 of a 5-bit set based at 1 ask for SNs 1 and 5.
  const sm::AckNackSubmessage acknack{.reader_id = ids::kSedpPublicationsReader,
                                      .writer_id = ids::kSedpPublicationsWriter,
                                      .reader_sn_state = {1, 5, {0x88000000}}};
  // A bitmap base of 1 with one bit, the top bit set, requests fragment 1 of SN 3 from the
  // subscriptions writer.
  const sm::NackFragSubmessage nackfrag{.reader_id = ids::kSedpSubscriptionsReader,
                                        .writer_id = ids::kSedpSubscriptionsWriter,
                                        .writer_sn = 3,
                                        .fragment_number_state = {1, 1, {0x80000000}}};
  // An ACKNACK naming the WLP writer must not be applied to either SEDP writer.
  const sm::AckNackSubmessage to_other_writer{
      .reader_id = ids::kWlpReader, .writer_id = ids::kWlpWriter, .reader_sn_state = {4, 0, {}}};
  const auto events = sedp_receives(stack, 
      DatagramFixture(prefix_of(kRemote)).acknack(acknack).acknack(to_other_writer).nackfrag(nackfrag).bytes(),
      RuntimeTime(1s));
  ASSERT_TRUE(events.has_value());
  // Acknowledgement traffic never yields discovery events.
  EXPECT_TRUE(events->empty());

  // at(0) is the only reader proxy, the remote participant's.
  const auto& pub_reader = stack.publications_writer.reader_proxies().at(0);
  EXPECT_EQ(pub_reader.requested_sns, (std::set<SequenceNumber>{1, 5}));
  EXPECT_TRUE(pub_reader.requested_fragments.empty());
  const auto& sub_reader = stack.subscriptions_writer.reader_proxies().at(0);
  EXPECT_TRUE(sub_reader.requested_sns.empty());
  ASSERT_EQ(sub_reader.requested_fragments.size(), 1u);
  // The fragment request is keyed by SN (3) and does not enter requested_sns.
  EXPECT_EQ(sub_reader.requested_fragments.at(3), (std::set<std::uint32_t>{1}));
}

// The submessage ids of a datagram, in order.
std::vector<std::uint8_t> submessage_kinds(const std::vector<std::uint8_t>& bytes) {
  // The result is checked with EXPECT rather than ASSERT because a helper returning a value cannot
  // use ASSERT.
  const auto decoded = trellic_rtps::datagram::decode_datagram(bytes);
  EXPECT_TRUE(decoded.has_value());
  std::vector<std::uint8_t> kinds;
  for (const auto& submessage : decoded->submessages) {
    kinds.push_back(std::visit(
        [](const auto& body) -> std::uint8_t {
          using Body = std::decay_t<decltype(body)>;
          if constexpr (std::is_same_v<Body, sm::HeartbeatSubmessage>) return sm::kIdHeartbeat;
          if constexpr (std::is_same_v<Body, sm::AckNackSubmessage>) return sm::kIdAckNack;
          if constexpr (std::is_same_v<Body, trellic_rtps::datagram::UnknownSubmessage>) return body.id;
          // Any other decoded submessage type, such as DATA or INFO_DST, maps to 0.
          return 0;
        },
        submessage));
  }
  return kinds;
}

TEST(SedpStack, TickHeartbeatsHeldAnnouncementsToNewReadersAndAcknowledgesNewWriters) {
  // With no participant known there is nobody to heartbeat or acknowledge, so tick returns an
  // empty list.
  SedpStack quiet(prefix_of(kLocal), {0x01, 0xF0});
  EXPECT_TRUE(quiet.tick(RuntimeTime(0s))->empty());

  // Announced before any reader was known, so nothing left at once.
  SedpStack announcing(prefix_of(kLocal), {0x01, 0xF0});
  // announce returns the datagrams it sends right away; with no reader proxies there are none.
  ASSERT_TRUE(announcing.publications_writer
                  .announce(publication(endpoint_of(prefix_of(kLocal), 1, EntityKind::UserWriterWithKey)))
                  ->empty());
  auto detectors_only = participant(kRemote);
  // This endpoint set gives the stack reader proxies but no writer proxies, so tick has only
  // heartbeats to send.
  detectors_only.builtin_endpoint_set = 0x08 | 0x20;
  announcing.on_participant_discovered(detectors_only);
  const auto heartbeats = announcing.tick(RuntimeTime(1s));
  ASSERT_TRUE(heartbeats.has_value());
  // One per writer: the subscriptions writer's history is empty, but a new
  // reader gets a first heartbeat all the same.
  ASSERT_EQ(heartbeats->size(), 2u);
  for (const auto& datagram : *heartbeats) {
    EXPECT_EQ(submessage_kinds(datagram.bytes), std::vector<std::uint8_t>{sm::kIdHeartbeat});
    // Each heartbeat datagram targets only the remote metatraffic locator.
    EXPECT_EQ(*datagram.targets, std::vector<Locator>{metatraffic_locator(kRemote)});
  }

  SedpStack listening(prefix_of(kLocal), {0x01, 0xF0});
  auto announcers_only = participant(kRemote);
  // The reverse of detectors_only: writer proxies only, so tick sends acknowledgements and no
  // heartbeats.
  announcers_only.builtin_endpoint_set = 0x04 | 0x10;
  listening.on_participant_discovered(announcers_only);
  const auto acknacks = listening.tick(RuntimeTime(1s));
  ASSERT_TRUE(acknacks.has_value());
  ASSERT_EQ(acknacks->size(), 2u);
  for (const auto& datagram : *acknacks) {
    // Each ACKNACK is preceded by INFO_DST, which names the remote participant as destination.
    EXPECT_EQ(submessage_kinds(datagram.bytes), (std::vector<std::uint8_t>{sm::kIdInfoDst, sm::kIdAckNack}));
    EXPECT_EQ(*datagram.targets, std::vector<Locator>{metatraffic_locator(kRemote)});
  }
}

// Until a remote SEDP writer is heard from, our readers ask it again for a
// HEARTBEAT, in the form the vendor its participant announced answers: the
// ACKNACK that acknowledges nothing (base 0) only for vendor 1.15, whose
// writers answer nothing else; base 1 for every other, which may log base 0
// as malformed.
TEST(SedpStack, RepeatedAcknowledgementsToASilentWriterTakeTheFormItsVendorAnswers) {
  struct Case {
    const char* name;
    trellic_rtps::wire_types::VendorId vendor;
    SequenceNumber repeated_base;
  };
  // An empty vendor id is treated like any vendor other than 1.15.
  const Case cases[] = {{"vendor 1.15", {0x01, 0x0F}, 0}, {"vendor 1.16", {0x01, 0x10}, 1}, {"none", {}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SedpStack stack(prefix_of(kLocal), {0x01, 0xF0});
    auto remote = participant(kRemote);
    // Only the vendor id changes, so the locators and endpoint set are those of the full default
    // participant.
    remote.vendor_id = c.vendor;
    stack.on_participant_discovered(remote);
    // Collects the bitmap base of every ACKNACK in the datagrams a tick returns; each must leave
    // the final flag clear so the writer answers.
    const auto bases_at = [&](RuntimeTime now) {
      std::vector<SequenceNumber> bases;
      const auto datagrams = stack.tick(now).value();
      for (const auto& datagram : datagrams) {
        const auto decoded = trellic_rtps::datagram::decode_datagram(datagram.bytes).value();
        for (const auto& submessage : decoded.submessages) {
          if (const auto* acknack = std::get_if<sm::AckNackSubmessage>(&submessage)) {
            bases.push_back(acknack->reader_sn_state.bitmap_base);
            EXPECT_FALSE(acknack->final_flag);
          }
        }
      }
      return bases;
    };
    // The first acknowledgement to each of the two silent writers uses base 1 whatever the vendor.
    EXPECT_EQ(bases_at(RuntimeTime(1s)), (std::vector<SequenceNumber>{1, 1}));
    // The repeats 100 ms apart use the vendor-specific base, one per remote writer.
    EXPECT_EQ(bases_at(RuntimeTime(1100ms)), (std::vector<SequenceNumber>{c.repeated_base, c.repeated_base}));
    EXPECT_EQ(bases_at(RuntimeTime(1200ms)), (std::vector<SequenceNumber>{c.repeated_base, c.repeated_base}));
  }
}

}  // namespace

namespace {

// The heartbeats of the publications writer in datagrams, in order: whether
// each asks for an answer (its final flag is clear).
std::vector<bool> publication_heartbeats_asking(const trellic_rtps::reliable_writer::Datagrams& datagrams) {
  // Only heartbeats from the publications writer count; those from the subscriptions writer in the
  // same datagrams are skipped.
  std::vector<bool> asking;
  for (const auto& datagram : datagrams) {
    const auto decoded = trellic_rtps::datagram::decode_datagram(datagram.bytes);
    EXPECT_TRUE(decoded.has_value());
    for (const auto& submessage : decoded->submessages) {
      const auto* heartbeat = std::get_if<sm::HeartbeatSubmessage>(&submessage);
      if (heartbeat != nullptr && heartbeat->writer_id == ids::kSedpPublicationsWriter) {
        // True means the final flag is clear, so the heartbeat asks the reader to reply.
        asking.push_back(!heartbeat->final_flag);
      }
    }
  }
  return asking;
}

}  // namespace

// A local writer that waits for its readers waits for the remote participant
// to acknowledge the writer's announcement: the announcement is heartbeated
// at the next tick, not a heartbeat period later, and a repair of it asks
// for the answer at once.
TEST(SedpStack, AnAnnouncementIsHeartbeatedAtTheNextTickAndItsRepairAsksForAnAnswer) {
  // The first tick after discovery heartbeats the remote reader once, asking for an answer.
  SedpStack stack = stack_knowing_remote();
  ASSERT_EQ(publication_heartbeats_asking(stack.tick(RuntimeTime(1s)).value()), std::vector<bool>{true});
  // 10 ms later nothing is heartbeated, since no period has passed and nothing new was announced.
  EXPECT_TRUE(publication_heartbeats_asking(stack.tick(RuntimeTime(1010ms)).value()).empty());

  // Five milliseconds before the next tick, not a heartbeat period, which shows the announcement
  // itself triggers the heartbeat.
  ASSERT_TRUE(stack.publications_writer.announce(
      publication(endpoint_of(prefix_of(kLocal), 1, EntityKind::UserWriterWithKey))));
  EXPECT_EQ(publication_heartbeats_asking(stack.tick(RuntimeTime(1015ms)).value()), std::vector<bool>{true});

  // Base 1, one bit, top bit set: the remote reader reports SN 1 missing.
  const sm::AckNackSubmessage lost_it{.reader_id = ids::kSedpPublicationsReader,
                                      .writer_id = ids::kSedpPublicationsWriter,
                                      .reader_sn_state = {1, 1, {0x80000000}}};
  // The optional result converts to true only when a value is present.
  ASSERT_TRUE(sedp_receives(stack, DatagramFixture(prefix_of(kRemote)).acknack(lost_it).bytes(), RuntimeTime(1020ms)));
  // The repair tick's heartbeat also asks for an answer.
  EXPECT_EQ(publication_heartbeats_asking(stack.tick(RuntimeTime(1025ms)).value()), std::vector<bool>{true});
}

namespace {

// The sequence numbers of the DATA submessages of the given writer that the
// datagrams carry to a locator.
std::set<SequenceNumber> data_sent_to(const trellic_rtps::reliable_writer::Datagrams& datagrams, const Locator& target,
                                      const EntityId& writer) {
  // A set, so an SN sent in two datagrams to the same locator, as happens when participants share
  // one, counts once.
  std::set<SequenceNumber> sns;
  for (const auto& datagram : datagrams) {
    // Datagrams without targets, or whose targets exclude this locator, are skipped.
    if (!datagram.targets || std::find(datagram.targets->begin(), datagram.targets->end(), target) ==
                                 datagram.targets->end()) {
      continue;
    }
    const auto decoded = trellic_rtps::datagram::decode_datagram(datagram.bytes);
    EXPECT_TRUE(decoded.has_value());
    for (const auto& submessage : decoded->submessages) {
      const auto* data = std::get_if<sm::DataSubmessage>(&submessage);
      if (data != nullptr && data->writer_id == writer) sns.insert(data->writer_sn);
    }
  }
  return sns;
}

}  // namespace

// A new local endpoint's announcement leaves at once for every participant
// known by then, however long after the writer's earlier announcements each
// was discovered; those earlier ones reach a late participant as repairs.
// Participants 3 and 4 share one metatraffic locator, as participants of one
// process may.
TEST(SedpStack, ANewAnnouncementGoesAtOnceToEveryKnownParticipant) {
  // kEarly is known before any announcement; kLate and kLateBeside are discovered after SN 1 and
  // SN 2 have gone out.
  constexpr std::uint8_t kEarly = 2;
  constexpr std::uint8_t kLate = 3;
  constexpr std::uint8_t kLateBeside = 4;
  auto beside = participant(kLateBeside);
  // Participant 4 takes participant 3's metatraffic locator, so checks against kLate's locator
  // cover both.
  beside.metatraffic_unicast_locator = metatraffic_locator(kLate);

  // Each case gives the SEDP writer id and a callable that announces a local endpoint with the
  // given key through that writer, returning what it sends.
  struct Case {
    const char* name;
    EntityId writer;
    std::function<trellic_rtps::reliable_writer::Datagrams(SedpStack&, std::uint16_t)> announce;
  };
  const Case cases[] = {
      {"publications", ids::kSedpPublicationsWriter,
       [](SedpStack& stack, std::uint16_t key) {
         return stack.publications_writer
             .announce(publication(endpoint_of(prefix_of(kLocal), key, EntityKind::UserWriterWithKey)))
             .value();
       }},
      {"subscriptions", ids::kSedpSubscriptionsWriter,
       [](SedpStack& stack, std::uint16_t key) {
         return stack.subscriptions_writer
             .announce(subscription(endpoint_of(prefix_of(kLocal), key, EntityKind::UserReaderWithKey)))
             .value();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stack per case, so the two writers' SN counters both start at 1.
    SedpStack stack(prefix_of(kLocal), {0x01, 0xF0});
    stack.on_participant_discovered(participant(kEarly));
    // Announcements 1 and 2 go to the early participant at once.
    EXPECT_EQ(data_sent_to(c.announce(stack, 1), metatraffic_locator(kEarly), c.writer), std::set<SequenceNumber>{1});
    EXPECT_EQ(data_sent_to(c.announce(stack, 2), metatraffic_locator(kEarly), c.writer), std::set<SequenceNumber>{2});
    stack.on_participant_discovered(participant(kLate));
    stack.on_participant_discovered(beside);
    // A tick after the late discoveries sends their first heartbeats before the third
    // announcement.
    ASSERT_TRUE(stack.tick(RuntimeTime(1s)).has_value());

    const auto third = c.announce(stack, 3);
    // The third announcement reaches both the early and the late locator at once.
    EXPECT_EQ(data_sent_to(third, metatraffic_locator(kEarly), c.writer), std::set<SequenceNumber>{3});
    EXPECT_EQ(data_sent_to(third, metatraffic_locator(kLate), c.writer), std::set<SequenceNumber>{3});

    // What the late ones missed comes when they ask for it.
    for (const std::uint8_t late : {kLate, kLateBeside}) {
      // The reader id of the SEDP reader matching the case's writer.
      const EntityId reader = c.writer == ids::kSedpPublicationsWriter ? ids::kSedpPublicationsReader
                                                                       : ids::kSedpSubscriptionsReader;
      // Base 1, two bits, both set: SN 1 and SN 2 are missing.
      const sm::AckNackSubmessage missing{
          .reader_id = reader, .writer_id = c.writer, .reader_sn_state = {1, 2, {0xC0000000}}};
      // Both late participants ask, one after the other at 1010 ms.
      ASSERT_TRUE(sedp_receives(stack, DatagramFixture(prefix_of(late)).acknack(missing).bytes(),
                                RuntimeTime(1010ms)));
    }
    const auto repairs = stack.tick(RuntimeTime(1020ms)).value();
    // The repairs reach the shared late locator, with SN 1 and 2 gathered once into the set.
    EXPECT_EQ(data_sent_to(repairs, metatraffic_locator(kLate), c.writer), (std::set<SequenceNumber>{1, 2}));
    // The early participant asked for nothing, so no repair data goes to its locator.
    EXPECT_TRUE(data_sent_to(repairs, metatraffic_locator(kEarly), c.writer).empty());
  }
}
