// One local endpoint against one discovered remote endpoint: QoS failures
// counted, proxies installed once and then only refreshed.

#include "matching/chosen_pair.hpp"
#include "matching/remote_matching.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "trellic/rtps/discovery_data/endpoint_qos.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/wire/submessages.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_rtps::SharedBytes;
using trellic_rtps::endpoint_qos::DurabilityKind;
using trellic_rtps::endpoint_qos::ReliabilityKind;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::GuidPrefix;
namespace ti = trellic_types::type_identifier;

const GuidPrefix kLocalPrefix{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
const GuidPrefix kRemotePrefix{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};
const Guid kLocalWriter{kLocalPrefix, {{0, 0, 1}, EntityKind::UserWriterWithKey}};
const Guid kLocalReader{kLocalPrefix, {{0, 0, 2}, EntityKind::UserReaderWithKey}};
const Guid kRemoteReader{kRemotePrefix, {{0, 0, 7}, EntityKind::UserReaderWithKey}};
const Guid kRemoteWriter{kRemotePrefix, {{0, 0, 8}, EntityKind::UserWriterWithKey}};
const Locator kFirstAddress = Locator::udp_v4({127, 0, 0, 1}, 7411);
const Locator kSecondAddress = Locator::udp_v4({127, 0, 0, 1}, 7412);
const std::vector<std::int16_t> kRuntimeRepresentations{0, 2};
const RepresentationChoice kNegotiate{kRuntimeRepresentations, true};
// The writers a reader matches at most, as a runtime's default.
const std::size_t kMaxWriters = RuntimeConfig{}.max_matched_writers;
const ti::TypeIdentifier kInt32 = ti::Primitive{ti::PrimitiveKind::Int32};
const ti::TypeIdentifier kInt16 = ti::Primitive{ti::PrimitiveKind::Int16};
const ti::TypeIdentifier kString20 = ti::String8Small{20};
const ti::TypeIdentifier kString10 = ti::String8Small{10};
const ti::TypeIdentifier kHashed = ti::EquivalenceHashMinimal{{{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}}};

// Where a participant that announced this one address is reached.
UserLocators reached_at(const Locator& address) {
  return {{address}, {}, trellic_rtps::announced_sources::AnnouncedSources(std::span(&address, 1))};
}

UserWriterSlot writer_slot(DurabilityKind durability = DurabilityKind::Volatile) {
  UserWriterConfig config;
  config.qos.durability = durability;
  return make_user_writer_slot(kLocalWriter, config, RuntimeTime(0ms));
}

UserReaderSlot reader_slot(UserReaderConfig config = {}) {
  auto channel = trellic_dcps::sample_channel::make_channel<UserSample>();
  return make_user_reader_slot(kLocalReader, std::move(config), RuntimeTime(0ms), channel.first);
}

SubscriptionBuiltinTopicData subscription(std::vector<std::int16_t> representations = {0, 2}) {
  SubscriptionBuiltinTopicData data;
  data.endpoint_guid = kRemoteReader;
  data.data_representation = std::move(representations);
  return data;
}

PublicationBuiltinTopicData publication(ReliabilityKind reliability = ReliabilityKind::Reliable) {
  PublicationBuiltinTopicData data;
  data.endpoint_guid = kRemoteWriter;
  data.qos.reliability.kind = reliability;
  return data;
}

void write_samples(UserWriterSlot& slot, int count) {
  const std::vector<std::uint8_t> frame{0, 7, 0, 0, 1};
  for (int i = 0; i < count; ++i) ASSERT_TRUE(slot.writer.write(frame).has_value());
}

trellic_rtps::submessages::DataSubmessage data(SequenceNumber sn,
                                               const trellic_rtps::wire_types::EntityId& writer = kRemoteWriter.entity_id) {
  trellic_rtps::submessages::DataSubmessage d;
  d.reader_id = kLocalReader.entity_id;
  d.writer_id = writer;
  d.writer_sn = sn;
  d.payload = SharedBytes::copy_of(std::vector<std::uint8_t>{0, 7, 0, 0, static_cast<std::uint8_t>(sn)});
  return d;
}

TEST(MatchRemoteReader, InstallsOnceThenRefreshesWithoutForgettingAcknowledgements) {
  UserWriterSlot slot = writer_slot(DurabilityKind::TransientLocal);  //: the whole history is offered
  write_samples(slot, 3);
  // Three samples are written before the reader is known. The proxy is installed with nothing
  // acknowledged, acked_sn 0, so all three are still owed to the new reader.
  EXPECT_EQ(match_remote_reader(slot, subscription(), reached_at(kFirstAddress), kNegotiate), MatchOutcome::Installed);
  ASSERT_EQ(slot.writer.reader_proxies().size(), 1u);
  EXPECT_EQ(slot.writer.reader_proxies()[0].acked_sn, 0);
  // An ACKNACK with base 3 and 3 listed as missing counts 1 and 2 as acknowledged, so acked_sn
  // becomes 2, and it puts 3 into requested_sns.
  const SequenceNumber missing[] = {3};
  slot.writer.handle_acknack(kRemoteReader.prefix, kRemoteReader.entity_id, 3, missing);

  // The same reader is announced again from the second address. The existing proxy is updated
  // instead of a second one being added, so the acknowledgement and the pending request must
  // survive while only the locators change.
  EXPECT_EQ(match_remote_reader(slot, subscription(), reached_at(kSecondAddress), kNegotiate), MatchOutcome::Refreshed);
  ASSERT_EQ(slot.writer.reader_proxies().size(), 1u);
  const auto& proxy = slot.writer.reader_proxies()[0];
  EXPECT_EQ(proxy.acked_sn, 2);
  EXPECT_EQ(proxy.requested_sns, (std::set<SequenceNumber>{3}));
  EXPECT_EQ(proxy.unicast_locators, std::vector<Locator>{kSecondAddress});
  // A compatible install followed by a refresh leaves the incompatibility counter untouched.
  EXPECT_EQ(slot.incompatible_qos.total_count, 0);
}

TEST(MatchRemoteReader, VolatileWriterStartsANewReaderAfterItsNewestSample) {
  // Each durability is tried with five samples already written. A volatile writer starts the new
  // reader after sample 5, while a transient-local writer starts it at 0 so the whole history is
  // sent.
  for (const DurabilityKind durability : {DurabilityKind::Volatile, DurabilityKind::TransientLocal}) {
    UserWriterSlot slot = writer_slot(durability);
    write_samples(slot, 5);
    ASSERT_EQ(match_remote_reader(slot, subscription(), reached_at(kFirstAddress), kNegotiate), MatchOutcome::Installed);
    const auto& proxy = slot.writer.reader_proxies()[0];
    // acked_sn and highest_sent_sn both begin at this point, so a volatile reader is owed nothing
    // that was written before it matched.
    const SequenceNumber start = durability == DurabilityKind::Volatile ? 5 : 0;
    EXPECT_EQ(proxy.acked_sn, start) << std::to_underlying(durability);
    EXPECT_EQ(proxy.highest_sent_sn, start) << std::to_underlying(durability);
  }
  // With nothing written, the volatile starting point is also 0.
  UserWriterSlot empty = writer_slot();
  ASSERT_EQ(match_remote_reader(empty, subscription(), reached_at(kFirstAddress), kNegotiate), MatchOutcome::Installed);
  EXPECT_EQ(empty.writer.reader_proxies()[0].highest_sent_sn, 0);
}

TEST(MatchRemoteReader, NegotiatesTheRepresentationOrRefusesThePair) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::int16_t>> offered;
    std::vector<std::int16_t> accepted;
    bool negotiate;
    std::optional<std::int16_t> representation;  // none: refused as policy 25
  };
  // Worked through: writer [2, 0] against reader [0] negotiates 0, the one value both list. An
  // unset writer list falls back to the runtime's [0, 2], which meets reader [2] at 2. Without
  // negotiation the writer takes its first entry, 0, and the pair stands only if the reader lists
  // it.
  const Case cases[] = {
      {"writer 2, 0 against reader 0", std::vector<std::int16_t>{2, 0}, {0}, true, 0},
      {"runtime list against reader 2", std::nullopt, {2}, true, 2},
      {"reader without a list stands for 0", std::vector<std::int16_t>{2}, {}, true, std::nullopt},
      {"writer 0 against reader 2", std::vector<std::int16_t>{0}, {2}, true, std::nullopt},
      {"no negotiation takes the writer's first", std::nullopt, {0, 2}, false, 0},
      {"no negotiation, the first refused", std::nullopt, {2}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    UserWriterSlot slot = writer_slot();
    // nullopt leaves the slot on the runtime list carried in the choice below.
    slot.data_representations = c.offered;
    const MatchOutcome outcome =
        match_remote_reader(slot, subscription(c.accepted), reached_at(kFirstAddress), {kRuntimeRepresentations, c.negotiate});
    // A refused pair installs no proxy and records 25 as the last policy id, the id every refused
    // case in this table expects.
    if (!c.representation) {
      EXPECT_EQ(outcome, MatchOutcome::Incompatible) << c.name;
      EXPECT_TRUE(slot.writer.reader_proxies().empty()) << c.name;
      EXPECT_EQ(slot.incompatible_qos.last_policy_id, 25u) << c.name;
      continue;
    }
    ASSERT_EQ(outcome, MatchOutcome::Installed) << c.name;
    EXPECT_EQ(slot.writer.reader_proxies()[0].representation, *c.representation) << c.name;
  }
}

TEST(MatchRemoteWriter, AcceptsOnlyAWriterWhoseRepresentationTheReaderLists) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::int16_t>> accepted;  // none: the runtime's [0, 2]
    std::vector<std::int16_t> offered;
    MatchOutcome outcome;
  };
  // The reader side does not negotiate. A writer sends in the first representation it lists, or 0
  // when its list is empty, and the pair stands only if the reader accepts that one. So [2, 0]
  // against a reader of 0 fails, although 0 is in the writer's list.
  const Case cases[] = {
      {"XCDR2 writer, runtime list", std::nullopt, {2}, MatchOutcome::Installed},
      {"writer without a list is XCDR1", std::nullopt, {}, MatchOutcome::Installed},
      {"XCDR2 writer, reader of XCDR1 only", std::vector<std::int16_t>{0}, {2}, MatchOutcome::Incompatible},
      {"a writer sends its first: 2 of 2, 0", std::vector<std::int16_t>{0}, {2, 0}, MatchOutcome::Incompatible},
      {"XCDR1 writer, reader of XCDR2 only", std::vector<std::int16_t>{2}, {0}, MatchOutcome::Incompatible},
  };
  for (const Case& c : cases) {
    UserReaderConfig config;
    config.data_representations = c.accepted;
    auto channel = trellic_dcps::sample_channel::make_channel<UserSample>();
    // This overload also takes the runtime list, which the reader falls back on when
    // config.data_representations is unset.
    UserReaderSlot slot = make_user_reader_slot(kLocalReader, std::move(config), RuntimeTime(0ms), channel.first,
                                                kRuntimeRepresentations);
    PublicationBuiltinTopicData remote = publication();
    remote.data_representation = c.offered;
    EXPECT_EQ(match_remote_writer(slot, remote, reached_at(kFirstAddress), kMaxWriters), c.outcome) << c.name;
    // A refusal here records the same id, 25, as a representation refusal on the writer side.
    if (c.outcome == MatchOutcome::Incompatible) {
      EXPECT_EQ(slot.incompatible_qos.last_policy_id, 25u) << c.name;
    }
  }
}

// A best-effort writer never serves a reliable reader; a reliable writer
// serves both kinds.
TEST(Matching, ReliabilityFollowsTheStandardRuleOnBothSides) {
  constexpr ReliabilityKind kBestEffort = ReliabilityKind::BestEffort;
  constexpr ReliabilityKind kReliable = ReliabilityKind::Reliable;
  struct Case {
    bool writer_reliable;
    bool reader_reliable;
    bool matches;
  };
  // Of the four pairings, only a best-effort writer against a reliable reader fails.
  const Case cases[] = {{true, true, true}, {true, false, true}, {false, false, true}, {false, true, false}};
  for (const Case& c : cases) {
    const std::string name = std::string("writer ") + (c.writer_reliable ? "reliable" : "best effort") +
                             ", reader " + (c.reader_reliable ? "reliable" : "best effort");
    // A local writer against a remote reader.
    UserWriterSlot writer = writer_slot();
    // Reliability is set on the slot's qos directly, after the slot has been built.
    writer.qos.reliability.kind = c.writer_reliable ? kReliable : kBestEffort;
    SubscriptionBuiltinTopicData remote_reader = subscription();
    remote_reader.qos.reliability.kind = c.reader_reliable ? kReliable : kBestEffort;
    // The same pairing is checked in both directions, writer slot against remote reader and reader
    // slot against remote writer, and both must give the same answer.
    EXPECT_EQ(match_remote_reader(writer, remote_reader, reached_at(kFirstAddress), kNegotiate) == MatchOutcome::Installed,
              c.matches)
        << name;
    // A matched pair leaves last_policy_id at 0. The one mismatch records 11, the id expected from
    // a reliability refusal.
    EXPECT_EQ(writer.incompatible_qos.last_policy_id, c.matches ? 0u : 11u) << name;
    // A local reader against a remote writer.
    UserReaderConfig config;
    config.qos.reliability.kind = c.reader_reliable ? kReliable : kBestEffort;
    UserReaderSlot reader = reader_slot(config);
    EXPECT_EQ(match_remote_writer(reader, publication(c.writer_reliable ? kReliable : kBestEffort), reached_at(kFirstAddress), kMaxWriters) ==
                  MatchOutcome::Installed,
              c.matches)
        << name;
    EXPECT_EQ(reader.incompatible_qos.last_policy_id, c.matches ? 0u : 11u) << name;
  }
}

TEST(Matching, CandidatesShareTopicTypeAndKeyness) {
  using trellic_rtps::wire_types::EntityId;
  // Builds a remote writer on the topic chatter. Its keyness comes from the given entity kind, and
  // its type name matches the filters unless type is overridden.
  const auto remote_writer = [](EntityKind kind, ReliabilityKind reliability, const char* type = "T") {
    PublicationBuiltinTopicData data = publication(reliability);
    data.endpoint_guid.entity_id = EntityId{{0, 0, 8}, kind};
    data.topic_name = "chatter";
    data.type_name = type;
    return data;
  };
  const auto remote_reader = [](EntityKind kind) {
    SubscriptionBuiltinTopicData data = subscription();
    data.endpoint_guid.entity_id = EntityId{{0, 0, 7}, kind};
    data.topic_name = "chatter";
    data.type_name = "T";
    return data;
  };
  constexpr ReliabilityKind kReliable = ReliabilityKind::Reliable;
  // A filter holds the topic, the type name and whether the local endpoint is keyed.
  const CandidateFilter keyed{"chatter", "T", true};
  const CandidateFilter keyless{"chatter", "T", false};
  struct Case {
    const char* name;
    bool candidate;
    bool expected;
  };
  // A candidate needs the same topic, the same type name and the same keyness, read from the
  // remote entity kind. Every writer here is reliable, so reliability plays no part in these
  // cases.
  const Case cases[] = {
      {"keyed reader, keyed writer", is_candidate(keyed, remote_writer(EntityKind::UserWriterWithKey, kReliable)), true},
      {"keyed reader, keyless writer", is_candidate(keyed, remote_writer(EntityKind::UserWriterNoKey, kReliable)),
       false},
      {"keyless reader, keyless writer", is_candidate(keyless, remote_writer(EntityKind::UserWriterNoKey, kReliable)),
       true},
      {"keyless reader, keyed writer", is_candidate(keyless, remote_writer(EntityKind::UserWriterWithKey, kReliable)),
       false},
      {"another type name", is_candidate(keyed, remote_writer(EntityKind::UserWriterWithKey, kReliable, "U")), false},
      {"keyed writer, keyed reader", is_candidate(keyed, remote_reader(EntityKind::UserReaderWithKey)), true},
      {"keyed writer, keyless reader", is_candidate(keyed, remote_reader(EntityKind::UserReaderNoKey)), false},
      {"keyless writer, keyless reader", is_candidate(keyless, remote_reader(EntityKind::UserReaderNoKey)), true},
      {"keyless writer, keyed reader", is_candidate(keyless, remote_reader(EntityKind::UserReaderWithKey)), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.candidate, c.expected) << c.name;
}

// Between two families exactly one pair carries the samples: both sides pick
// the reader member with the smallest GUID that a writer member can serve.
TEST(Matching, FamiliesMeetThroughOneReaderMember) {
  // Every member uses a reader GUID under the remote prefix, with keys 1 to 4. Keyness is carried
  // both in the flag and in the entity kind.
  const auto member = [](std::uint8_t key, bool keyed, bool reliable) {
    return FamilyMember{Guid{kRemotePrefix, {{0, 0, key}, keyed ? EntityKind::UserReaderWithKey
                                                                 : EntityKind::UserReaderNoKey}},
                        keyed, reliable};
  };
  const FamilyMember keyed_reliable = member(1, true, true);
  const FamilyMember keyless_best_effort = member(2, false, false);
  const FamilyMember keyed_best_effort = member(3, true, false);
  const FamilyMember keyless_reliable = member(4, false, true);
  using Members = std::vector<FamilyMember>;
  struct Case {
    const char* name;
    Members writers;
    Members readers;
    std::optional<Guid> chosen;
  };
  // Worked case: a best-effort writer can serve only keyed_best_effort, key 3, so that member is
  // chosen although keyed_reliable, key 1, is listed first. List order plays no part: the second
  // case picks keyed_reliable from second place.
  const Case cases[] = {
      {"one keyed pair", {keyed_reliable}, {keyed_reliable}, keyed_reliable.guid},
      {"the smallest of two a writer serves", {keyed_reliable}, {keyed_best_effort, keyed_reliable},
       keyed_reliable.guid},
      {"a best-effort writer skips the reliable member", {keyed_best_effort}, {keyed_reliable, keyed_best_effort},
       keyed_best_effort.guid},
      {"another keyness first", {keyed_reliable, keyless_reliable}, {keyless_best_effort, keyed_reliable},
       keyed_reliable.guid},
      {"keyless writer, keyed readers", {keyless_reliable}, {keyed_reliable, keyed_best_effort}, std::nullopt},
      {"best-effort writer, reliable reader", {keyed_best_effort}, {keyed_reliable}, std::nullopt},
  };
  // serving_reader returns nullopt when no writer member can serve any reader member, as in the
  // last two cases.
  for (const Case& c : cases) EXPECT_EQ(serving_reader(c.writers, c.readers), c.chosen) << c.name;
}

// A reader handle keyed and keyless (kLocalPrefix) and the publications of
// one remote participant: a writer handle keyed and keyless, a keyless
// writer handle, and a writer naming an endpoint of another participant as
// related. Grouped into families by their announcements, each publication is
// taken by the reader member both sides choose, or by none when the choice
// is a member of the other keyness: the keyless member of a writer handle
// that serves the keyed reader member reaches no reader member at all.
TEST(Matching, EachPublicationOfAWriterHandleIsTakenThroughTheChosenPairOnly) {
  const auto endpoint = [](const GuidPrefix& prefix, std::uint8_t key, EntityKind kind) {
    return Guid{prefix, {{0, 0, key}, kind}};
  };
  const Guid keyed_reader = endpoint(kLocalPrefix, 1, EntityKind::UserReaderWithKey);
  const Guid keyless_reader = endpoint(kLocalPrefix, 2, EntityKind::UserReaderNoKey);
  // Both local reader members are reliable, so keyness alone decides which of them a publication
  // can reach.
  const std::vector<FamilyMember> readers{{keyed_reader, true, true}, {keyless_reader, false, true}};
  // Builds reliable announcements that may name a related endpoint; that relation is what groups
  // writer members into one family.
  const auto publication = [](const Guid& guid, std::optional<Guid> related) {
    PublicationBuiltinTopicData data;
    data.endpoint_guid = guid;
    data.related_entity_guid = related;
    data.qos.reliability.kind = ReliabilityKind::Reliable;
    return data;
  };
  // This keyed writer is the endpoint the second publication names as related.
  const Guid first = endpoint(kRemotePrefix, 1, EntityKind::UserWriterWithKey);
  struct Case {
    const char* name;
    PublicationBuiltinTopicData publication;
    std::optional<Guid> taken_by;
  };
  // Expected results: the keyed writer goes to keyed_reader. Its keyless relative goes to no
  // member, because its family's chosen pair is the keyed one. The lone keyless writer and the
  // writer related to a local-prefix GUID each reach keyless_reader.
  const Case cases[] = {
      {"writer handle, first member", publication(first, std::nullopt), keyed_reader},
      {"writer handle, keyless member",
       publication(endpoint(kRemotePrefix, 2, EntityKind::UserWriterNoKey), first), std::nullopt},
      {"keyless writer handle", publication(endpoint(kRemotePrefix, 3, EntityKind::UserWriterNoKey), std::nullopt),
       keyless_reader},
      {"related to another participant",
       publication(endpoint(kRemotePrefix, 4, EntityKind::UserWriterNoKey),
                   endpoint(kLocalPrefix, 1, EntityKind::UserWriterWithKey)),
       keyless_reader},
  };
  AnnouncedFamilies families;
  // All four announcements are grouped into families first, so each pair check below sees the
  // whole family of its publication.
  for (const Case& c : cases) families[remote_family_of(c.publication)].push_back(announced_member(c.publication));
  for (const Case& c : cases) {
    // Each reader member matches its candidates of the chosen pair.
    std::optional<Guid> taken_by;
    for (const FamilyMember& reader : readers) {
      // A reader member considers only publications of its own keyness.
      if (!is_candidate(CandidateFilter{"", "", reader.keyed}, c.publication)) continue;
      // Of those, a member takes a publication only when its own GUID is the reader member of the
      // chosen pair for that publication's family.
      if (!is_chosen_pair(reader.guid, readers, c.publication, families)) continue;
      // If two members took one publication, it would be delivered twice.
      EXPECT_FALSE(taken_by) << c.name << ": taken by two members";
      taken_by = reader.guid;
    }
    EXPECT_EQ(taken_by, c.taken_by) << c.name;
  }
}

// A keyless writer handle and a reader handle whose keyed member sorts
// first: while the writer handle has its keyless member alone, the pair runs
// through the reader's keyless member; once the writer handle grew a keyed
// member, it runs through the keyed pair, and both sides see the earlier pair
// as no longer chosen.
TEST(Matching, ThePairMovesWhenAWriterFamilyGrowsAndTheEarlierPairIsNoLongerChosen) {
  // Writer keys put the keyless member first, while reader keys put the keyed member first, as the
  // comment above requires.
  const Guid keyless_writer{kRemotePrefix, {{0, 0, 1}, EntityKind::UserWriterNoKey}};
  const Guid keyed_writer{kRemotePrefix, {{0, 0, 2}, EntityKind::UserWriterWithKey}};
  const Guid keyed_reader{kLocalPrefix, {{0, 0, 1}, EntityKind::UserReaderWithKey}};
  const Guid keyless_reader{kLocalPrefix, {{0, 0, 2}, EntityKind::UserReaderNoKey}};
  PublicationBuiltinTopicData keyless_publication;
  keyless_publication.endpoint_guid = keyless_writer;
  PublicationBuiltinTopicData keyed_publication;
  keyed_publication.endpoint_guid = keyed_writer;
  // The keyed writer names the keyless one as related, so both land in one family, keyed below by
  // the keyless writer's GUID.
  keyed_publication.related_entity_guid = keyless_writer;
  SubscriptionBuiltinTopicData keyed_subscription;
  keyed_subscription.endpoint_guid = keyed_reader;
  SubscriptionBuiltinTopicData keyless_subscription;
  keyless_subscription.endpoint_guid = keyless_reader;
  // Likewise, the keyless reader names the keyed reader, and the reader family is keyed by the
  // keyed reader's GUID.
  keyless_subscription.related_entity_guid = keyed_reader;
  const std::vector<FamilyMember> readers{announced_member(keyed_subscription),
                                          announced_member(keyless_subscription)};
  const AnnouncedFamilies reader_family{{keyed_reader, readers}};

  const std::vector<FamilyMember> before{announced_member(keyless_publication)};
  const std::vector<FamilyMember> grown{announced_member(keyless_publication), announced_member(keyed_publication)};
  struct Case {
    const char* name;
    const std::vector<FamilyMember>& writers;
    const PublicationBuiltinTopicData& writer;
    const SubscriptionBuiltinTopicData& reader;
    bool chosen;
  };
  // Before the writer family grows, only the keyless reader member can be served, so the keyless
  // pair is chosen. After it grows, the keyed reader member can also be served and is chosen, so
  // the keyless pair turns false on both sides.
  const Case cases[] = {
      {"keyless pair, before the writer family grew", before, keyless_publication, keyless_subscription, true},
      {"keyless pair, after", grown, keyless_publication, keyless_subscription, false},
      {"keyed pair, after", grown, keyed_publication, keyed_subscription, true},
  };
  for (const Case& c : cases) {
    // The reader side, over the writer family as announced.
    const AnnouncedFamilies writer_family{{keyless_writer, c.writers}};
    // Reader-side form: this reader member's GUID, all reader members, the writer's announcement
    // and the writer families as announced.
    EXPECT_EQ(is_chosen_pair(c.reader.endpoint_guid, readers, c.writer, writer_family), c.chosen) << c.name;
    // The writer side, over its own members.
    EXPECT_EQ(is_chosen_pair(c.writers, c.reader, reader_family), c.chosen) << c.name;
  }
}

TEST(MatchRemoteReader, CountsAnIncompatibleReaderOnceUntilItMatches) {
  // A volatile writer meets readers that ask for transient-local durability.
  UserWriterSlot slot = writer_slot();
  SubscriptionBuiltinTopicData wants_history = subscription();
  wants_history.qos.durability = DurabilityKind::TransientLocal;
  SubscriptionBuiltinTopicData other = wants_history;
  // Only the entity key changes, which gives a second reader with the same demand.
  other.endpoint_guid.entity_id.entity_key = {0, 0, 9};
  // Three rounds of both announcements make six refusals, but they count once per reader:
  // total_count is 2, and the last policy id recorded is 2.
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(match_remote_reader(slot, wants_history, reached_at(kFirstAddress), kNegotiate), MatchOutcome::Incompatible);
    EXPECT_EQ(match_remote_reader(slot, other, reached_at(kFirstAddress), kNegotiate), MatchOutcome::Incompatible);
  }
  EXPECT_TRUE(slot.writer.reader_proxies().empty());
  EXPECT_EQ(slot.incompatible_qos.total_count, 2);
  EXPECT_EQ(slot.incompatible_qos.last_policy_id, 2u);
  // Compatible after an update, then incompatible again: a new failure.
  wants_history.qos.durability = DurabilityKind::Volatile;
  // Once the reader asks for volatile, it installs, and its next refusal counts as a new failure,
  // taking total_count to 3.
  EXPECT_EQ(match_remote_reader(slot, wants_history, reached_at(kFirstAddress), kNegotiate), MatchOutcome::Installed);
  wants_history.qos.durability = DurabilityKind::TransientLocal;
  EXPECT_EQ(match_remote_reader(slot, wants_history, reached_at(kFirstAddress), kNegotiate), MatchOutcome::Incompatible);
  EXPECT_EQ(slot.incompatible_qos.total_count, 3);
}

// The writer side always ignores bounds and allows widening, whatever the
// remote reader would have chosen.
TEST(MatchRemoteReader, ChecksTheWriterTypeAgainstTheSubscriptionTypeWithFixedFlags) {
  struct Case {
    const char* name;
    ti::TypeIdentifier writer;
    ti::TypeIdentifier reader;
    MatchOutcome outcome;
  };
  // Worked through: Int16 writer data fits an Int32 reader, so the widening case installs, while
  // Int32 to Int16 is refused. String bound 20 to 10 installs because bounds are ignored. An empty
  // identifier on either side installs. The hashed identifier is refused even against itself.
  const Case cases[] = {
      {"the same type", kInt32, kInt32, MatchOutcome::Installed},
      {"a narrower reader type", kInt32, kInt16, MatchOutcome::Incompatible},
      {"a wider reader type", kInt16, kInt32, MatchOutcome::Installed},
      {"a smaller reader string bound", kString20, kString10, MatchOutcome::Installed},
      {"the same hash", kHashed, kHashed, MatchOutcome::Incompatible},
      {"a writer naming no type", ti::TypeIdentifier{}, kHashed, MatchOutcome::Installed},
      {"a subscription naming no type", kHashed, ti::TypeIdentifier{}, MatchOutcome::Installed},
  };
  for (const Case& c : cases) {
    UserWriterSlot slot = writer_slot();
    slot.type_identifier = c.writer;
    SubscriptionBuiltinTopicData remote = subscription();
    remote.type_identifier = c.reader;
    ASSERT_EQ(match_remote_reader(slot, remote, reached_at(kFirstAddress), kNegotiate), c.outcome) << c.name;
    const bool incompatible = c.outcome == MatchOutcome::Incompatible;
    EXPECT_EQ(slot.writer.reader_proxies().empty(), incompatible) << c.name;
    // A type refusal records 23 and counts once on this fresh slot; an install leaves both values
    // at 0.
    EXPECT_EQ(slot.incompatible_qos.last_policy_id, incompatible ? 23u : 0u) << c.name;
    EXPECT_EQ(slot.incompatible_qos.total_count, incompatible ? 1 : 0) << c.name;
  }
}

TEST(MatchRemoteWriter, ChecksThePublicationTypeWithTheReaderFlags) {
  struct Case {
    const char* name;
    std::optional<ti::TypeIdentifier> writer;
    ti::TypeIdentifier reader;
    std::uint8_t ignore_string_bounds;
    MatchOutcome outcome;
  };
  // A string bound shrinking from 20 to 10 passes only when the flag is set, while growing from 10
  // to 20 passes either way. The hashed publication fails even with the flag set. A publication
  // with no type, or with an empty identifier, installs.
  const Case cases[] = {
      {"string bound 20 to 10, bounds ignored", kString20, kString10, 1, MatchOutcome::Installed},
      {"string bound 20 to 10, bounds checked", kString20, kString10, 0, MatchOutcome::Incompatible},
      {"string bound 10 to 20, bounds checked", kString10, kString20, 0, MatchOutcome::Installed},
      {"a hashed publication", kHashed, kInt32, 1, MatchOutcome::Incompatible},
      {"a publication without a type", std::nullopt, kHashed, 0, MatchOutcome::Installed},
      {"a publication naming no type", ti::TypeIdentifier{}, kHashed, 0, MatchOutcome::Installed},
  };
  for (const Case& c : cases) {
    UserReaderConfig config;
    config.type_identifier = c.reader;
    config.type_consistency.ignore_string_bounds = c.ignore_string_bounds;
    UserReaderSlot slot = reader_slot(std::move(config));
    PublicationBuiltinTopicData remote = publication();
    remote.type_identifier = c.writer;
    ASSERT_EQ(match_remote_writer(slot, remote, reached_at(kFirstAddress), kMaxWriters), c.outcome) << c.name;
    const bool incompatible = c.outcome == MatchOutcome::Incompatible;
    // After an install the writer list is non-empty; after a refusal it stays empty.
    EXPECT_EQ(slot.reader.writers().empty(), incompatible) << c.name;
    EXPECT_EQ(slot.incompatible_qos.last_policy_id, incompatible ? 23u : 0u) << c.name;
  }
}

TEST(MatchRemoteWriter, RefreshingKeepsDeliveryStateAndUpdatesTheStrength) {
  UserReaderSlot slot = reader_slot();
  PublicationBuiltinTopicData remote = publication();
  // Strength is 3 at install and 9 at refresh, which shows that the refresh rewrites
  // writer_strengths.
  remote.qos.ownership_strength = 3;
  EXPECT_EQ(match_remote_writer(slot, remote, reached_at(kFirstAddress), kMaxWriters), MatchOutcome::Installed);
  // Sample 1 is delivered once here, which gives the writer proxy delivery state that the refresh
  // must keep.
  EXPECT_EQ(slot.reader.handle_data(kRemotePrefix, data(1)).size(), 1u);

  remote.qos.ownership_strength = 9;
  // The refresh comes from the second address: there is still one writer, and its locators are
  // replaced.
  EXPECT_EQ(match_remote_writer(slot, remote, reached_at(kSecondAddress), kMaxWriters), MatchOutcome::Refreshed);
  ASSERT_EQ(slot.reader.writers().size(), 1u);
  EXPECT_EQ(slot.reader.writers()[0].proxy.unicast_locators, std::vector<Locator>{kSecondAddress});
  EXPECT_EQ(slot.writer_strengths.at(kRemoteWriter), 9);
  // Sample 1 was delivered before the refresh and is not delivered again.
  EXPECT_TRUE(slot.reader.handle_data(kRemotePrefix, data(1)).empty());
  EXPECT_EQ(slot.reader.handle_data(kRemotePrefix, data(2)).size(), 1u);
}

// A writer leaves with 4 and 7 never received: what waited behind them is
// handed out, in order, with the writer's strength, and the slot forgets the
// writer. Delivered once the slot's lock is released, the samples reach the
// listener and then the channel.
TEST(UnmatchRemoteWriter, HandsOutTheSamplesWaitingBehindHolesToTheListenerAndTheChannel) {
  // Both ends of the channel are kept, so the test can read what the slot sends on.
  auto [sample_tx, sample_rx] = trellic_dcps::sample_channel::make_channel<UserSample>();
  UserReaderSlot slot = make_user_reader_slot(kLocalReader, {}, RuntimeTime(0ms), sample_tx);
  std::vector<std::vector<std::uint8_t>> heard;
  // This runs for each released sample and checks each time that the channel is still empty, so
  // every listener call comes before any channel send.
  slot.listener->replace([&](std::span<const std::uint8_t> payload) {
    heard.emplace_back(payload.begin(), payload.end());
    // The listener comes first: nothing is in the channel yet.
    EXPECT_EQ(sample_rx.load().items, 0u);
  });
  PublicationBuiltinTopicData remote = publication();
  remote.qos.ownership_strength = 5;
  ASSERT_EQ(match_remote_writer(slot, remote, reached_at(kFirstAddress), kMaxWriters), MatchOutcome::Installed);
  std::size_t delivered = 0;
  // Samples 1, 2 and 3 arrive in order and are returned at once. Samples 5, 6 and 8 wait behind
  // the holes at 4 and 7, so 3 are delivered.
  for (const SequenceNumber sn : {1, 2, 3, 5, 6, 8}) {
    delivered += slot.reader.handle_data({kRemotePrefix, kFirstAddress}, data(sn)).size();
  }
  EXPECT_EQ(delivered, 3u);

  ReleasedSamples released;
  // Unmatching reports that the writer was known, drops its strength and moves the waiting samples
  // into released without delivering any of them yet.
  EXPECT_TRUE(unmatch_remote_writer(slot, kRemoteWriter, released));
  EXPECT_TRUE(slot.writer_strengths.empty());
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(sample_rx.try_recv().has_value());
  // Only deliver() hands the released samples on, first to the listener and then to the channel.
  released.deliver();

  // The listener sees each payload without its four leading bytes, in sequence order.
  const std::vector<std::vector<std::uint8_t>> waiting{{5}, {6}, {8}};
  EXPECT_EQ(heard, waiting);
  for (const auto& payload : waiting) {
    SCOPED_TRACE(payload[0]);
    const auto sample = sample_rx.try_recv();
    ASSERT_TRUE(sample.has_value());
    const auto* data = std::get_if<UserSample::Data>(&sample->value);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->payload, payload);
    EXPECT_EQ(data->writer_guid, kRemoteWriter);
    // Each sample carries the writer's GUID and the strength 5 the writer had before it left.
    EXPECT_EQ(data->ownership_strength, 5);
  }
  EXPECT_FALSE(sample_rx.try_recv().has_value());

  ReleasedSamples nothing;
  // A second unmatch finds no writer, returns false and releases nothing.
  EXPECT_FALSE(unmatch_remote_writer(slot, kRemoteWriter, nothing));
  EXPECT_TRUE(nothing.samples.empty());
}

// A reader that matches as many writers as it may refuses a new one and
// counts it once, however often it is announced again, while a matched
// writer, delivering, stays and is refreshed; a departure makes room.
TEST(MatchRemoteWriter, PastTheBoundANewWriterIsRefusedOnceAndTheMatchedOnesStay) {
  // The slot may match three writers. The bound is passed on each call instead of being read from
  // the slot.
  constexpr std::size_t kBound = 3;
  UserReaderSlot slot = reader_slot();
  const auto writer = [](std::uint8_t key) {
    PublicationBuiltinTopicData remote = publication();
    // Entity key {0, 1, key} gives each writer its own GUID under the remote prefix.
    remote.endpoint_guid.entity_id.entity_key = {0, 1, key};
    return remote;
  };
  const auto matched = [&slot] {
    std::set<Guid> guids;
    for (const auto& state : slot.reader.writers()) guids.insert(state.proxy.guid);
    return guids;
  };
  for (std::uint8_t key = 1; key <= kBound; ++key) {
    ASSERT_EQ(match_remote_writer(slot, writer(key), reached_at(kFirstAddress), kBound), MatchOutcome::Installed);
  }
  const Guid first = writer(1).endpoint_guid;
  // Writer 1 delivers sample 1, so it has delivery state to keep.
  EXPECT_EQ(slot.reader.handle_data({kRemotePrefix, kFirstAddress}, data(1, first.entity_id)).size(), 1u);
  // Reads the refusal counter's entry for the matched-writer limit. Only its growth from a
  // snapshot is checked, so counts from earlier tests do not matter.
  const auto refusals = [] {
    return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(trellic_rtps::metrics::Refusal::kMatchedWriters)];
  };
  const std::uint64_t before = refusals();
  // Writers 4 and 5 are announced three times each: six refusals, but only two are counted, one
  // per writer.
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(match_remote_writer(slot, writer(4), reached_at(kFirstAddress), kBound), MatchOutcome::Refused);
    EXPECT_EQ(match_remote_writer(slot, writer(5), reached_at(kFirstAddress), kBound), MatchOutcome::Refused);
  }
  EXPECT_EQ(refusals() - before, 2u);
  EXPECT_EQ(matched(), (std::set<Guid>{first, writer(2).endpoint_guid, writer(3).endpoint_guid}));
  // A refused writer gets no strength entry.
  EXPECT_FALSE(slot.writer_strengths.contains(writer(4).endpoint_guid));
  // The delivering writer, announced again from elsewhere, keeps its place
  // and its state, and goes on delivering.
  EXPECT_EQ(match_remote_writer(slot, writer(1), reached_at(kSecondAddress), kBound), MatchOutcome::Refreshed);
  // After the refresh, sample 1 is a duplicate and yields nothing, while sample 2 is delivered.
  EXPECT_TRUE(slot.reader.handle_data({kRemotePrefix, kFirstAddress}, data(1, first.entity_id)).empty());
  EXPECT_EQ(slot.reader.handle_data({kRemotePrefix, kFirstAddress}, data(2, first.entity_id)).size(), 1u);

  // Once a matched writer leaves, the next one announced comes in.
  ReleasedSamples released;
  // Writer 3 leaving frees a place, which writer 4, announced next, takes; writer 4 also leaves
  // refused_writers as it installs.
  ASSERT_TRUE(unmatch_remote_writer(slot, writer(3).endpoint_guid, released));
  EXPECT_EQ(match_remote_writer(slot, writer(4), reached_at(kFirstAddress), kBound), MatchOutcome::Installed);
  EXPECT_FALSE(slot.refused_writers.contains(writer(4).endpoint_guid));
  // Writer 5 is refused again, but it was already counted, so the counter still stands at 2 over
  // the snapshot.
  EXPECT_EQ(match_remote_writer(slot, writer(5), reached_at(kFirstAddress), kBound), MatchOutcome::Refused);
  EXPECT_EQ(refusals() - before, 2u);
}

TEST(MatchRemoteWriter, CountsWhatTheReaderRequestsAndTheWriterLacks) {
  UserReaderConfig config;
  // The reader asks for partition north, while the writer at first announces no partition.
  config.qos.partition = {"north"};
  UserReaderSlot slot = reader_slot(config);
  PublicationBuiltinTopicData remote = publication();
  EXPECT_EQ(match_remote_writer(slot, remote, reached_at(kFirstAddress), kMaxWriters), MatchOutcome::Incompatible);
  EXPECT_TRUE(slot.reader.writers().empty());
  EXPECT_TRUE(slot.writer_strengths.empty());
  // 10 is the id recorded for this partition mismatch. Nothing is installed and no strength is
  // kept.
  EXPECT_EQ(slot.incompatible_qos.last_policy_id, 10u);
  // A writer in north and south shares north with the reader, so it installs.
  remote.qos.partition = {"north", "south"};
  EXPECT_EQ(match_remote_writer(slot, remote, reached_at(kFirstAddress), kMaxWriters), MatchOutcome::Installed);
}

}  // namespace

namespace {

// Builds a GAP from the remote writer to the local reader. It starts at start and its set has base
// as the base and no bits, so under the RTPS GAP rule the numbers from start up to base minus one
// are irrelevant: gap(2, 4) covers 2 and 3.
trellic_rtps::submessages::GapSubmessage gap(SequenceNumber start, SequenceNumber base) {
  trellic_rtps::submessages::GapSubmessage g;
  g.reader_id = kLocalReader.entity_id;
  g.writer_id = kRemoteWriter.entity_id;
  g.gap_start = start;
  g.gap_list = {base, 0, {}};
  return g;
}

}  // namespace

TEST(RemoteUserLocators, AProxySpeaksForEveryUnicastAddressItsParticipantAnnounced) {
  using trellic_discovery::spdp::DiscoveredParticipantsCache;
  // A discovered-participants cache behind a named lock. It holds one remote participant whose
  // default and metatraffic unicast locators differ.
  OrderedMutex<DiscoveredParticipantsCache> participants("participants");
  trellic_rtps::participant_data::ParticipantBuiltinTopicData announced;
  announced.guid = {kRemotePrefix, trellic_rtps::wire_types::kEntityIdParticipant};
  announced.default_unicast_locator = kFirstAddress;
  // Its metatraffic on another address, in the IPv4-mapped IPv6 form.
  Locator metatraffic{.kind = 2, .port = 7410, .address = {}};
  metatraffic.address[10] = metatraffic.address[11] = 0xFF;
  metatraffic.address[12] = 127;
  metatraffic.address[15] = 2;
  announced.metatraffic_unicast_locator = metatraffic;
  (*participants.lock())->insert({announced, kRemotePrefix, {}}, RuntimeTime(0ms));
  const GuidPrefix remotes[] = {kRemotePrefix};
  // There is one result per remote prefix asked for. Its unicast list holds only the participant's
  // default unicast locator, not the metatraffic one.
  auto found = remote_user_locators(remotes, participants);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].unicast, std::vector<Locator>{kFirstAddress});

  // A writer matched through them and heard only from its metatraffic
  // address (another port): a stranger's GAP skips nothing, its own does.
  const Locator second = Locator::udp_v4({127, 0, 0, 2}, 50000);
  const Locator stranger = Locator::udp_v4({127, 0, 0, 3}, 7411);
  UserReaderSlot slot = reader_slot();
  // The looked-up locators are moved into the match and become where the writer is reached.
  ASSERT_EQ(match_remote_writer(slot, publication(), std::move(found[0]), kMaxWriters), MatchOutcome::Installed);
  // Sample 1 from the metatraffic host at another port is accepted, while sample 4 waits behind
  // the missing 2 and 3.
  EXPECT_EQ(slot.reader.handle_data({kRemotePrefix, second}, data(1)).size(), 1u);
  EXPECT_TRUE(slot.reader.handle_data({kRemotePrefix, second}, data(4)).empty());
  const auto& proxy = slot.reader.writers()[0].proxy;
  // A GAP from an address the participant never announced changes nothing, so 2 stays relevant.
  slot.reader.handle_gap({kRemotePrefix, stranger}, gap(2, 4));
  EXPECT_FALSE(proxy.irrelevant.contains(2));
  // The same GAP from the metatraffic host marks 2 irrelevant. proxy is a reference into the
  // writer list, so it sees the change.
  slot.reader.handle_gap({kRemotePrefix, second}, gap(2, 4));
  EXPECT_TRUE(proxy.irrelevant.contains(2));
}

TEST(RemoteUserLocators, AWriterCountsItsLossesFromEveryAddressItOrItsParticipantAnnounced) {
  using trellic_discovery::spdp::DiscoveredParticipantsCache;
  // There are three hosts: the participant announces first and second, and the publication adds
  // endpoints_own.
  const Locator first = Locator::udp_v4({127, 0, 0, 1}, 7411);
  const Locator second = Locator::udp_v4({127, 0, 0, 2}, 7411);
  const Locator endpoints_own = Locator::udp_v4({127, 0, 0, 4}, 7411);
  OrderedMutex<DiscoveredParticipantsCache> participants("participants");
  trellic_rtps::participant_data::ParticipantBuiltinTopicData announced;
  announced.guid = {kRemotePrefix, trellic_rtps::wire_types::kEntityIdParticipant};
  announced.default_unicast_locator = first;
  announced.unicast_locators = {first, second};  // two default unicast locators, as read
  (*participants.lock())->insert({announced, kRemotePrefix, {}}, RuntimeTime(0ms));
  PublicationBuiltinTopicData with_own_locator = publication();
  with_own_locator.unicast_locators = {endpoints_own};

  // Sample 1 comes from the first address; then a HEARTBEAT from another
  // address (at another port) says sample 2 is no longer offered.
  struct Case {
    const char* name;
    Locator from;
    std::uint64_t counted;
  };
  // The HEARTBEAT comes from port 50000, which no one announced. The host of the participant's
  // second locator, or of the endpoint's own locator, is enough to count a loss; a stranger's host
  // is not.
  const Case cases[] = {
      {"its participant's second address", Locator::udp_v4({127, 0, 0, 2}, 50000), 1},
      {"its endpoint's own address", Locator::udp_v4({127, 0, 0, 4}, 50000), 1},
      {"a stranger", Locator::udp_v4({127, 0, 0, 3}, 7411), 0},
  };
  // Each case starts from a fresh lookup and a fresh slot, so no loss or state carries over
  // between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GuidPrefix remotes[] = {kRemotePrefix};
    auto found = remote_user_locators(remotes, participants);
    ASSERT_EQ(found.size(), 1u);
    UserReaderSlot slot = reader_slot();
    ASSERT_EQ(match_remote_writer(slot, with_own_locator, std::move(found[0]), kMaxWriters), MatchOutcome::Installed);
    // Sample 1 arrives from the first address, which leaves 2 as the next number expected.
    ASSERT_EQ(slot.reader.handle_data({kRemotePrefix, first}, data(1)).size(), 1u);
    trellic_rtps::submessages::HeartbeatSubmessage heartbeat;
    heartbeat.reader_id = kLocalReader.entity_id;
    heartbeat.writer_id = kRemoteWriter.entity_id;
    // first_sn 3 says everything below 3 is no longer offered, so sample 2, never received, is
    // lost.
    heartbeat.first_sn = heartbeat.last_sn = 3;
    // reader_losses is read before and after, so only this heartbeat's effect is checked.
    const std::uint64_t before = trellic_rtps::metrics::reader_losses();
    slot.reader.handle_heartbeat({kRemotePrefix, c.from}, heartbeat, RuntimeTime(0ms));
    EXPECT_EQ(trellic_rtps::metrics::reader_losses() - before, c.counted);
  }
}
