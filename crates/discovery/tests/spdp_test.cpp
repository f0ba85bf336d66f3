#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/discovery/spdp/participants_cache.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "datagram_fixture.hpp"
#include "trellic/discovery/testing/discovery_fixtures.hpp"
#include "trellic/monitor/registry.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/discovery/testing/received_datagram.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace {

using namespace std::chrono_literals;

using trellic_discovery::spdp::DiscoveredParticipant;
using trellic_discovery::spdp::DiscoveredParticipantsCache;
using trellic_discovery::spdp::SpdpBeacon;
using trellic_discovery::spdp::SpdpAnnouncement;
using trellic_discovery::spdp::SpdpDeparture;
using trellic_discovery::spdp::SpdpMessage;
using trellic_discovery::testing::DatagramFixture;
using trellic_discovery::testing::participant;
using trellic_discovery::testing::prefix_of;
using trellic_discovery::testing::spdp_reads;
using trellic_monitor::labels::Labels;
using trellic_monitor::registry::DEFAULT_REGISTRY;
using trellic_rtps::SharedBytes;
using trellic_rtps::WireError;
using trellic_rtps::WireErrorKind;
using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::GuidPrefix;
namespace ids = trellic_discovery::builtin_entity_ids;
namespace sm = trellic_rtps::submessages;

std::uint64_t announcements_sent() {
  return DEFAULT_REGISTRY.get()
      ->counter("dds_discovery_spdp_announcements_sent_total", Labels().with("domain_id", "0"))
      ->get();
}

std::int64_t participants_gauge() {
  return DEFAULT_REGISTRY.get()->gauge("dds_discovery_participants_known", Labels().with("domain_id", "0"))->get();
}

sm::DataSubmessage spdp_data(std::vector<std::uint8_t> payload) {
  return {.reader_id = ids::kSpdpReader,
          .writer_id = ids::kSpdpWriter,
          .writer_sn = 1,
          .payload = SharedBytes(std::move(payload))};
}

TEST(SpdpBeacon, EachBeaconIsOneDataFromTheSpdpWriterWithTheNextSequenceNumber) {
  SpdpBeacon beacon(participant(1));
  const std::uint64_t sent_before = announcements_sent();

  for (const std::int64_t expected_sn : {1, 2}) {
    const auto bytes = beacon.serialize();
    ASSERT_TRUE(bytes.has_value()) << bytes.error().to_string();
    const std::vector<std::uint8_t> header(bytes->begin(), bytes->begin() + 20);
    const std::vector<std::uint8_t> expected_header{'R', 'T', 'P', 'S', 2, 5, 0x01, 0xF0, 0x01, 0x0F,
                                                    1,   0,   0,   0,   0, 0, 0,    0,    0,    1};
    EXPECT_EQ(header, expected_header);

    const auto decoded = trellic_rtps::datagram::decode_datagram(*bytes);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->submessages.size(), 1u);
    const auto& data = std::get<sm::DataSubmessage>(decoded->submessages[0]);
    EXPECT_EQ(data.writer_id, ids::kSpdpWriter);
    EXPECT_EQ(data.reader_id, ids::kSpdpReader);
    EXPECT_EQ(data.writer_sn, expected_sn);
    EXPECT_FALSE(data.inline_qos.has_value());
    EXPECT_EQ(ParticipantBuiltinTopicData::from_pl_cdr_le(data.payload.span()), participant(1));
  }
  EXPECT_EQ(announcements_sent() - sent_before, 2u);
}

// The departure is read back from the datagram as the sender's own, a
// departure naming another participant is not, and no beacon follows it.
TEST(SpdpBeacon, DepartureIsTheSendersOwnAndEndsTheBeacons) {
  SpdpBeacon beacon(participant(1));
  ASSERT_TRUE(beacon.serialize().has_value());
  const auto bytes = beacon.serialize_departure();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_FALSE(beacon.serialize().has_value());

  // What a receiver makes of it, with the sender's prefix as the header's or
  // another's: not an announcement, although its key alone would decode as
  // one.
  auto read_with_sender = [](std::vector<std::uint8_t> datagram, const GuidPrefix& header_prefix) {
    std::copy(header_prefix.bytes.begin(), header_prefix.bytes.end(), datagram.begin() + 8);
    auto read = spdp_reads(datagram);
    EXPECT_TRUE(read.has_value());
    return read.value_or(std::vector<std::expected<SpdpMessage, WireError>>{});
  };
  const auto own = read_with_sender(*bytes, prefix_of(1));
  ASSERT_EQ(own.size(), 1u);
  ASSERT_TRUE(own[0].has_value());
  EXPECT_EQ(std::get<SpdpDeparture>(*own[0]).participant, prefix_of(1));
  EXPECT_TRUE(read_with_sender(*bytes, prefix_of(2)).empty());

  const auto decoded = trellic_rtps::datagram::decode_datagram(*bytes);
  const auto& data = std::get<sm::DataSubmessage>(decoded->submessages.at(0));
  EXPECT_EQ(data.writer_sn, 2);
  EXPECT_TRUE(data.key_flag);
}

TEST(SpdpBeacon, ExhaustedSequenceNumberFailsButStillCountsTheAttempt) {
  constexpr auto kLast = std::numeric_limits<std::int64_t>::max();
  SpdpBeacon beacon(participant(1), {0x01, 0xF0}, kLast);
  const std::uint64_t sent_before = announcements_sent();

  const auto bytes = beacon.serialize();
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(), WireError::malformed("spdp beacon sequence overflow"));
  EXPECT_EQ(beacon.next_sn(), kLast);
  EXPECT_EQ(announcements_sent() - sent_before, 1u);
}

// The one announcement read from a datagram, or the payload error that
// ended the reading without one (none: no DATA of the SPDP writer was read).
std::expected<SpdpAnnouncement, std::optional<WireErrorKind>> read_one(std::span<const std::uint8_t> datagram) {
  auto read = spdp_reads(datagram);
  if (!read) ADD_FAILURE() << read.error().to_string();
  if (!read || read->empty()) return std::unexpected(std::nullopt);
  EXPECT_EQ(read->size(), 1u);
  if (!read->front()) return std::unexpected(read->front().error().kind);
  return std::get<SpdpAnnouncement>(*read->front());
}

TEST(SpdpReader, ReturnsTheAnnouncementWithTheHeaderThatCarriedIt) {
  SpdpBeacon beacon(participant(2));
  const auto bytes = beacon.serialize();
  ASSERT_TRUE(bytes.has_value());

  const auto parsed = read_one(*bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->data, participant(2));
  EXPECT_EQ(parsed->sender, prefix_of(2));
  EXPECT_EQ(parsed->vendor_id, (trellic_rtps::wire_types::VendorId{0x01, 0xF0}));
}

TEST(SpdpReader, PicksTheFirstReadableSpdpDataOrReportsWhyThereIsNone) {
  const auto valid = participant(3).to_pl_cdr_le().value();
  const std::vector<std::uint8_t> foreign_encapsulation{0x00, 0x01, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
  // PL_CDR_LE header, then a parameter whose length runs past the end.
  const std::vector<std::uint8_t> malformed_list{0x00, 0x03, 0x00, 0x00, 0x50, 0x00, 0x40, 0x00};
  sm::DataSubmessage from_other_writer = spdp_data(valid);
  from_other_writer.writer_id = ids::kWlpWriter;
  const sm::AckNackSubmessage acknack{
      .reader_id = ids::kSpdpReader, .writer_id = ids::kSpdpWriter, .reader_sn_state = {1, 0, {}}};
  const sm::HeartbeatSubmessage heartbeat{
      .reader_id = ids::kSpdpReader, .writer_id = ids::kSpdpWriter, .first_sn = 1, .last_sn = 1};
  // A departure of another participant than the sender is passed over.
  const auto foreign_departure = SpdpBeacon(participant(4)).serialize_departure().value();
  const auto departure_body = std::get<sm::DataSubmessage>(
      trellic_rtps::datagram::decode_datagram(foreign_departure).value().submessages.at(0));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> datagram;
    bool read;  // participant 3
    std::optional<WireErrorKind> error;
  };
  const Case cases[] = {
      {"acknack, foreign encapsulation, valid",
       DatagramFixture(prefix_of(3))
           .acknack(acknack)
           .data(spdp_data(foreign_encapsulation))
           .data(spdp_data(valid))
           .bytes(),
       true, std::nullopt},
      {"departure of another participant, valid",
       DatagramFixture(prefix_of(3)).data(departure_body).data(spdp_data(valid)).bytes(), true, std::nullopt},
      {"malformed list before a valid one",
       DatagramFixture(prefix_of(3)).data(spdp_data(malformed_list)).data(spdp_data(valid)).bytes(), false,
       WireErrorKind::Truncated},
      {"heartbeat only", DatagramFixture(prefix_of(3)).heartbeat(heartbeat).bytes(), false, std::nullopt},
      {"data of another writer", DatagramFixture(prefix_of(3)).data(from_other_writer).bytes(), false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = read_one(c.datagram);
    if (c.read) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(parsed->data, participant(3));
      continue;
    }
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(DiscoveredParticipantsCache, SecondAnnouncementReplacesTheFirstWithoutTouchingTheGauge) {
  DiscoveredParticipantsCache cache;
  EXPECT_TRUE(cache.insert({participant(4), prefix_of(4), {0x01, 0xF0}}, RuntimeTime(0s)).is_new);
  EXPECT_EQ(participants_gauge(), 1);

  // The gauge is shared by every cache of the process: only a new entry sets it.
  DEFAULT_REGISTRY.get()->gauge("dds_discovery_participants_known", Labels().with("domain_id", "0"))->set(77);
  auto changed = participant(4);
  changed.user_data = {1, 2, 3};
  EXPECT_FALSE(cache.insert({changed, prefix_of(9), {0x01, 0x0F}}, RuntimeTime(1s)).is_new);
  EXPECT_EQ(participants_gauge(), 77);

  ASSERT_EQ(cache.participants().size(), 1u);
  const DiscoveredParticipant& stored = cache.participants().at(prefix_of(4));
  EXPECT_EQ(stored.data.user_data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(stored.sender, prefix_of(9));
  EXPECT_EQ(stored.vendor_id, (trellic_rtps::wire_types::VendorId{0x01, 0x0F}));
}

TEST(DiscoveredParticipantsCache, FullCacheDisplacesTheLeastRecentlySeenParticipant) {
  DiscoveredParticipantsCache cache;
  auto numbered = [](std::uint32_t n) {
    ParticipantBuiltinTopicData data;
    data.guid.prefix.bytes[0] = static_cast<std::uint8_t>(n >> 8);
    data.guid.prefix.bytes[1] = static_cast<std::uint8_t>(n);
    return DiscoveredParticipant{data, data.guid.prefix, {}};
  };
  constexpr auto kMax = DiscoveredParticipantsCache::kMaxParticipants;
  for (std::uint32_t n = 0; n < kMax; ++n) {
    ASSERT_TRUE(cache.insert(numbered(n), RuntimeTime(std::chrono::seconds(n))).is_new);
  }
  EXPECT_EQ(participants_gauge(), static_cast<std::int64_t>(kMax));
  // Participant 0 announces again: participant 1 is now the least recently seen.
  auto refreshed = numbered(0);
  refreshed.data.builtin_endpoint_set = 0x3C;
  EXPECT_FALSE(cache.insert(refreshed, RuntimeTime(std::chrono::seconds(kMax))).is_new);
  EXPECT_EQ(cache.participants().at(refreshed.sender).data.builtin_endpoint_set, 0x3Cu);

  const auto inserted = cache.insert(numbered(5000), RuntimeTime(std::chrono::seconds(kMax + 1)));
  EXPECT_TRUE(inserted.is_new);
  EXPECT_EQ(inserted.displaced, numbered(1).sender);
  EXPECT_TRUE(cache.participants().contains(numbered(5000).sender));
  EXPECT_TRUE(cache.participants().contains(numbered(0).sender));
  EXPECT_EQ(cache.participants().size(), kMax);
  EXPECT_EQ(cache.displaced(), 1u);
  // A displaced participant that announces again is new once more.
  EXPECT_TRUE(cache.insert(numbered(1), RuntimeTime(std::chrono::seconds(kMax + 2))).is_new);
}

// A full cache of participants that stand: numbered 1..kMax-1, each
// announcing 10.1.x.y, heard from it and taking part in discovery (it
// answered), within its lease; and the participant under test, announced
// first. A newcomer takes its place only when it neither delivers nor took
// part in discovery from its own address within its lease; otherwise the
// newcomer is refused and counted.
class FullCache : public ::testing::Test {
 protected:
  static constexpr auto kMax = DiscoveredParticipantsCache::kMaxParticipants;
  static constexpr auto kBoundRefusal = trellic_rtps::metrics::Refusal::kParticipantBound;

  static trellic_rtps::wire_types::Locator address_of(std::uint32_t n) {
    return trellic_rtps::wire_types::Locator::udp_v4(
        {10, 1, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}, 7410);
  }
  static DiscoveredParticipant numbered(std::uint32_t n) {
    ParticipantBuiltinTopicData data;
    data.guid.prefix.bytes = {0x0F, 0x10, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    data.metatraffic_unicast_locator = address_of(n);
    data.lease_duration = {100, 0};
    return DiscoveredParticipant{data, data.guid.prefix, {}};
  }
  static std::uint64_t refusals_of(trellic_rtps::metrics::Refusal cause) {
    return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(cause)];
  }
  // Fills the cache after `first`, announced at 0 s from `from`.
  void fill(const DiscoveredParticipant& first, const std::optional<trellic_rtps::wire_types::Locator>& from) {
    ASSERT_TRUE(cache.insert(first, RuntimeTime(0s), from).is_new);
    for (std::uint32_t n = 1; n < kMax; ++n) {
      ASSERT_TRUE(cache.insert(numbered(n), RuntimeTime(std::chrono::milliseconds(n)), address_of(n)).is_new);
      (void)cache.answered(numbered(n).sender);
    }
  }

  DiscoveredParticipantsCache cache;
};

TEST_F(FullCache, ANewcomerDisplacesOnlyAParticipantThatNeitherDeliversNorWasHeardFromItsOwnWithinItsLease) {
  struct Case {
    const char* name;
    trellic_rtps::duration::Duration lease;
    bool from_own;   // announced from its own address
    bool answered;   // sent something besides its announcements
    bool delivers;   // owns an endpoint matched with one of ours
    bool displaced;  // by the newcomer at 5 s
  };
  const Case cases[] = {
      {"never heard from its own, delivering nothing", {100, 0}, false, true, false, true},
      {"delivering, never heard from its own", {100, 0}, false, false, true, false},
      {"taking part in discovery from its own within its lease", {100, 0}, true, true, false, false},
      {"announcing from its own, nothing besides", {100, 0}, true, false, false, true},
      {"taking part in discovery from its own, its lease since passed", {2, 0}, true, true, false, true},
      {"taking part in discovery from its own, its lease infinite", trellic_rtps::duration::kInfinite, true, true,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache = DiscoveredParticipantsCache{};
    auto target = numbered(0);
    target.data.lease_duration = c.lease;
    fill(target, c.from_own ? std::optional(address_of(0)) : std::optional(address_of(9999)));
    if (c.answered) (void)cache.answered(target.sender);
    if (c.delivers) cache.mark_delivering(target.sender);
    const std::uint64_t refused_before = refusals_of(kBoundRefusal);
    const std::uint64_t displaced_before = refusals_of(trellic_rtps::metrics::Refusal::kParticipantDisplaced);

    const auto inserted = cache.insert(numbered(5000), RuntimeTime(5s), address_of(5000));
    EXPECT_EQ(inserted.is_new, c.displaced);
    EXPECT_EQ(inserted.full, !c.displaced);
    EXPECT_EQ(inserted.refused, !c.displaced);
    EXPECT_EQ(inserted.displaced, c.displaced ? std::optional(target.sender) : std::nullopt);
    EXPECT_EQ(cache.participants().contains(target.sender), !c.displaced);
    EXPECT_EQ(cache.participants().contains(numbered(5000).sender), c.displaced);
    EXPECT_EQ(cache.participants().size(), kMax);
    EXPECT_EQ(refusals_of(kBoundRefusal) - refused_before, c.displaced ? 0u : 1u);
    EXPECT_EQ(refusals_of(trellic_rtps::metrics::Refusal::kParticipantDisplaced) - displaced_before,
              c.displaced ? 1u : 0u);
    EXPECT_EQ(cache.refused_at_bound(), c.displaced ? 0u : 1u);
    EXPECT_EQ(cache.displaced(), c.displaced ? 1u : 0u);
  }
}

// Heard from its own address lately, by any datagram (touch), a participant
// that took part in discovery stands; the others, their leases passed, give
// way first.
TEST_F(FullCache, ADatagramFromItsOwnAddressRenewsItsStanding) {
  fill(numbered(0), address_of(0));
  (void)cache.answered(numbered(0).sender);
  // At 150 s every lease heard of has passed; participant 0 speaks again.
  ASSERT_TRUE(cache.touch({numbered(0).sender, address_of(0)}, RuntimeTime(150s)));
  for (std::uint32_t n = 0; n < 3; ++n) {
    const auto inserted = cache.insert(numbered(6000 + n), RuntimeTime(151s), address_of(6000 + n));
    (void)cache.answered(numbered(6000 + n).sender);
    ASSERT_TRUE(inserted.displaced.has_value());
    EXPECT_EQ(*inserted.displaced, numbered(n + 1).sender);
  }
  EXPECT_TRUE(cache.participants().contains(numbered(0).sender));
}

// A participant given up at the bound (heard from 10.1.0.0, its 2 s lease
// passed) leaves its record of addresses for a lease: its next announcement
// is judged by it. A stranger's names a stranger's address and is refused,
// or, where the participant was never heard from its own, is let through but
// pins nothing; the participant itself, started again under the same prefix
// on its own address, comes back with its new announcement; after the lease
// the record is gone and the next announcement is a first one.
TEST_F(FullCache, AParticipantGivenUpKeepsItsAddressesForItsLease) {
  const auto stranger = trellic_rtps::wire_types::Locator::udp_v4({10, 9, 9, 9}, 7410);
  const auto elsewhere = trellic_rtps::wire_types::Locator::udp_v4({10, 7, 7, 7}, 7410);
  struct Case {
    const char* name;
    bool heard_from_own;  // before it was given up
    trellic_rtps::wire_types::Locator from;
    std::chrono::seconds at;
    bool admitted;
    bool stranger_speaks_after;  // once the participant spoke from its own address again
  };
  const Case cases[] = {
      {"a stranger, the participant heard from its own", true, stranger, 6s, false, false},
      {"a stranger, the participant never heard from its own", false, stranger, 6s, true, false},
      {"the participant restarted on its own address", true, address_of(0), 6s, true, false},
      {"a stranger after the participant's lease", true, stranger, 8s, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache = DiscoveredParticipantsCache{};
    auto target = numbered(0);
    target.data.lease_duration = {2, 0};
    fill(target, c.heard_from_own ? address_of(0) : elsewhere);
    (void)cache.answered(target.sender);
    ASSERT_EQ(cache.insert(numbered(5000), RuntimeTime(5s), std::nullopt).displaced, target.sender);
    // Room for the announcement under test.
    ASSERT_TRUE(cache.remove(numbered(5000).sender));

    auto next = target;
    next.data.metatraffic_unicast_locator = c.from;
    next.data.user_data = {7};
    const auto inserted = cache.insert(next, RuntimeTime(c.at), c.from);
    EXPECT_EQ(inserted.is_new, c.admitted);
    EXPECT_EQ(inserted.refused, !c.admitted);
    EXPECT_FALSE(inserted.full);
    ASSERT_EQ(cache.participants().contains(target.sender), c.admitted);
    if (!c.admitted) continue;
    EXPECT_EQ(cache.participants().at(target.sender).data.user_data, (std::vector<std::uint8_t>{7}));
    (void)cache.touch({target.sender, address_of(0)}, RuntimeTime(c.at + 1s));
    EXPECT_EQ(cache.admits({target.sender, stranger}), c.stranger_speaks_after);
  }
}

// Lease expiry: each case announces one participant at 0 s with a lease,
// hears of it again at touched_at (if any) and asks what expired at now.
TEST(DiscoveredParticipantsCache, ParticipantExpiresWhenItsLeasePassesUnheard) {
  using trellic_rtps::duration::Duration;
  struct Case {
    const char* name;
    Duration lease;
    std::optional<std::chrono::milliseconds> touched_at;
    std::chrono::milliseconds now;
    bool expired;
  };
  const Case cases[] = {
      {"within the lease", {2, 0}, std::nullopt, 1999ms, false},
      {"at the lease", {2, 0}, std::nullopt, 2000ms, true},
      {"half-second lease by fraction", {0, 0x80000000u}, std::nullopt, 500ms, true},
      {"heard again renews", {2, 0}, 1500ms, 3000ms, false},
      {"renewed lease runs out", {2, 0}, 1500ms, 3500ms, true},
      {"infinite lease never", trellic_rtps::duration::kInfinite, std::nullopt, 1000000s, false},
      {"zero lease is the default 100 s", {0, 0}, std::nullopt, 99s, false},
      {"negative lease is the default 100 s", {-5, 0}, std::nullopt, 100s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveredParticipantsCache cache;
    auto data = participant(3);
    data.lease_duration = c.lease;
    ASSERT_TRUE(cache.insert({data, prefix_of(3), {}}, RuntimeTime(0s)).is_new);
    if (c.touched_at) {
      EXPECT_TRUE(cache.touch({prefix_of(3), std::nullopt}, RuntimeTime(*c.touched_at)));
    }
    const auto expired = cache.expired(RuntimeTime(c.now));
    EXPECT_EQ(expired.size(), c.expired ? 1u : 0u);
    if (c.expired) {
      EXPECT_TRUE(cache.remove(prefix_of(3)));
      EXPECT_FALSE(cache.remove(prefix_of(3)));
      EXPECT_TRUE(cache.participants().empty());
      // It comes back: discovered afresh.
      EXPECT_TRUE(cache.insert({data, prefix_of(3), {}}, RuntimeTime(c.now)).is_new);
    }
  }
  EXPECT_FALSE(DiscoveredParticipantsCache{}.touch({prefix_of(3), std::nullopt}, RuntimeTime(1s)));
}

// A participant left in sample 7 of its SPDP writer at 10 s: which of its
// announcements, read afterwards, bring it back. An earlier one read late
// (the other socket's thread was behind) must not, or it would count as
// present, with its endpoints, until its lease ran out.
TEST(DiscoveredParticipantsCache, AnAnnouncementOlderThanTheDepartureDoesNotBringTheParticipantBack) {
  struct Case {
    const char* name;
    trellic_rtps::wire_types::SequenceNumber sequence;
    std::chrono::milliseconds read_at;
    bool back;
  };
  const Case cases[] = {
      {"an earlier sample read late", 6, 10'001ms, false},
      {"the departure's own number", 7, 10'001ms, false},
      {"an earlier sample just before the memory ends", 6, 12'999ms, false},
      {"a later sample", 8, 10'001ms, true},
      {"a restart under the same prefix, after the memory", 1, 13'000ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveredParticipantsCache cache;
    ASSERT_TRUE(cache.insert({participant(3), prefix_of(3), {}, 6}, RuntimeTime(9s)).is_new);
    cache.note_departure(prefix_of(3), 7, RuntimeTime(10s));
    ASSERT_TRUE(cache.remove(prefix_of(3)));
    const auto inserted = cache.insert({participant(3), prefix_of(3), {}, c.sequence}, RuntimeTime(c.read_at));
    EXPECT_EQ(inserted.is_new, c.back);
    EXPECT_EQ(inserted.stale, !c.back);
    EXPECT_EQ(cache.participants().contains(prefix_of(3)), c.back);
  }
  // Another participant's announcements are not held back by it.
  DiscoveredParticipantsCache cache;
  cache.note_departure(prefix_of(3), 7, RuntimeTime(10s));
  EXPECT_TRUE(cache.insert({participant(4), prefix_of(4), {}, 1}, RuntimeTime(10s)).is_new);
}

// Departures are remembered within the participants' bound: the oldest goes
// first, and the newest still holds back an earlier announcement.
TEST(DiscoveredParticipantsCache, RemembersAtMostTheBoundOfDepartures) {
  constexpr auto kBound = static_cast<std::uint32_t>(DiscoveredParticipantsCache::kMaxParticipants);
  const auto numbered = [](std::uint32_t n) {
    GuidPrefix prefix{};
    for (std::size_t i = 0; i < 4; ++i) prefix.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return prefix;
  };
  const auto announcement = [](const GuidPrefix& prefix) {
    auto data = participant(1);
    data.guid.prefix = prefix;
    return DiscoveredParticipant{data, prefix, {}, 1};
  };
  DiscoveredParticipantsCache cache;
  for (std::uint32_t n = 0; n <= kBound; ++n) {
    cache.note_departure(numbered(n), 5, RuntimeTime(10s + std::chrono::milliseconds(n)));
  }
  const RuntimeTime now(10s + std::chrono::milliseconds(kBound));
  EXPECT_TRUE(cache.insert(announcement(numbered(0)), now).is_new) << "the oldest departure is forgotten";
  EXPECT_TRUE(cache.insert(announcement(numbered(1)), now).stale);
  EXPECT_TRUE(cache.insert(announcement(numbered(kBound)), now).stale);
}

// Whose datagrams speak for a participant that announced 10.0.0.1:7410
// (metatraffic) and 10.0.0.2:7600 (default unicast): its first announcement
// comes from first, then a datagram from then renews its lease, replaces its
// announcement and would end it (admits), or does none of these.
TEST(DiscoveredParticipantsCache, OnlyAnAddressThatSpeaksForAParticipantRenewsReplacesOrEndsIt) {
  using trellic_rtps::wire_types::Locator;
  const Locator own = Locator::udp_v4({10, 0, 0, 1}, 7410);
  Locator mapped{.kind = 2, .port = 7410};
  mapped.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 2};
  struct Case {
    const char* name;
    std::optional<Locator> first;
    std::optional<Locator> then;
    bool speaks;
  };
  const Case cases[] = {
      {"its metatraffic address", own, own, true},
      {"an announced address at another port", own, Locator::udp_v4({10, 0, 0, 1}, 50000), true},
      {"its default unicast address", own, Locator::udp_v4({10, 0, 0, 2}, 1), true},
      {"an announced address in ::ffff: form", own, mapped, true},
      {"another address, once heard from its own", own, Locator::udp_v4({127, 0, 0, 3}, 7410), false},
      {"another address, heard only from unannounced ones", Locator::udp_v4({192, 168, 7, 7}, 7410),
       Locator::udp_v4({127, 0, 0, 3}, 7410), true},
      {"an address not known", own, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveredParticipantsCache cache;
    auto data = participant(3);
    data.metatraffic_unicast_locator = own;
    data.default_unicast_locator = Locator::udp_v4({10, 0, 0, 2}, 7600);
    data.lease_duration = {2, 0};
    ASSERT_TRUE(cache.insert({data, prefix_of(3), {}}, RuntimeTime(0s), c.first).is_new);

    EXPECT_EQ(cache.touch({prefix_of(3), c.then}, RuntimeTime(1500ms)), c.speaks);
    EXPECT_EQ(cache.expired(RuntimeTime(2500ms)).empty(), c.speaks) << "renewed";
    EXPECT_EQ(cache.admits({prefix_of(3), c.then}), c.speaks);
    auto replaced = data;
    replaced.user_data = {9};
    EXPECT_EQ(cache.insert({replaced, prefix_of(3), {}}, RuntimeTime(1600ms), c.then).refused, !c.speaks);
    EXPECT_EQ(cache.participants().at(prefix_of(3)).data.user_data.empty(), !c.speaks);
  }
  // A participant that is not known: nothing to renew, nothing to refuse.
  DiscoveredParticipantsCache empty;
  EXPECT_FALSE(empty.touch({prefix_of(3), own}, RuntimeTime(1s)));
  EXPECT_TRUE(empty.admits({prefix_of(3), Locator::udp_v4({127, 0, 0, 3}, 1)}));
}

// An address joins a participant's record only by an announcement that came
// from an address of its own (or of no known address), or by its first: one
// let through while nothing was proven (from an address it never announced)
// adds nothing, so that once the participant is heard from its own, the
// address it named is a stranger's. An admitted announcement replaces the
// addresses (a restarted peer that moved). From 0.0.0.0 nothing is stored,
// a new participant neither.
TEST(DiscoveredParticipantsCache, AnAddressJoinsOnlyByAnAnnouncementFromTheParticipantsOwnAddress) {
  using trellic_rtps::wire_types::Locator;
  const Locator own = Locator::udp_v4({10, 0, 0, 1}, 7410);
  const Locator named = Locator::udp_v4({127, 0, 0, 3}, 7410);
  struct Case {
    const char* name;
    std::optional<Locator> first;  // where its first announcement came from
    std::optional<Locator> then;   // where the announcement naming `named` came from
    bool named_speaks;             // once heard from own, a datagram from `named` speaks for it
    bool own_still_speaks;
  };
  const Case cases[] = {
      {"from its own address", own, Locator::udp_v4({10, 0, 0, 1}, 50000), true, false},
      {"of no known address", own, std::nullopt, true, false},
      {"from an address it never announced, never heard from its own", std::nullopt, Locator::udp_v4({10, 0, 0, 9}, 1),
       false, true},
      {"from the named address itself, never heard from its own", std::nullopt, named, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveredParticipantsCache cache;
    auto data = participant(3);
    data.metatraffic_unicast_locator = own;
    data.default_unicast_locator = own;
    data.unicast_locators = {own};
    ASSERT_TRUE(cache.insert({data, prefix_of(3), {}}, RuntimeTime(0s), c.first).is_new);
    const auto record = cache.participants().at(prefix_of(3)).sources;
    auto naming = data;
    naming.metatraffic_unicast_locator = named;
    naming.default_unicast_locator = named;
    naming.unicast_locators = {named};
    EXPECT_FALSE(cache.insert({naming, prefix_of(3), {}}, RuntimeTime(1s), c.then).refused);
    // The record is the one the participant's proxies hold.
    EXPECT_EQ(cache.participants().at(prefix_of(3)).sources, record);
    (void)cache.touch({prefix_of(3), c.named_speaks ? named : own}, RuntimeTime(2s));
    EXPECT_TRUE(record->heard_from_own());
    EXPECT_EQ(cache.admits({prefix_of(3), named}), c.named_speaks);
    EXPECT_EQ(cache.admits({prefix_of(3), own}), c.own_still_speaks);
  }
  DiscoveredParticipantsCache cache;
  ASSERT_TRUE(cache.insert({participant(3), prefix_of(3), {}}, RuntimeTime(0s), own).is_new);
  EXPECT_TRUE(cache.insert({participant(3), prefix_of(3), {}}, RuntimeTime(1s), Locator::udp_v4({0, 0, 0, 0}, 0))
                  .refused);
  EXPECT_TRUE(cache.insert({participant(4), prefix_of(4), {}}, RuntimeTime(1s), Locator::udp_v4({0, 0, 0, 0}, 0))
                  .refused);
  EXPECT_FALSE(cache.participants().contains(prefix_of(4)));
  EXPECT_FALSE(cache.admits({prefix_of(4), Locator::udp_v4({255, 255, 255, 255}, 7400)}));
  EXPECT_TRUE(cache.admits({prefix_of(4), Locator::udp_v4({10, 0, 0, 4}, 7400)}));
}

// First contact: every announcement of a participant that has not answered
// is answered, within the bound, also across repeated announcements; once it
// answers, none is; one discovered afresh is answered afresh.
TEST(DiscoveredParticipantsCache, AnswersAnnouncementsUntilTheParticipantAnswersWithinTheBound) {
  constexpr auto kMax = DiscoveredParticipantsCache::kMaxFirstContactAnswers;
  DiscoveredParticipantsCache cache;
  EXPECT_FALSE(cache.take_first_contact_answer(prefix_of(1))) << "unknown participant";
  ASSERT_TRUE(cache.insert({participant(1), prefix_of(1), {}}, RuntimeTime(0s)).is_new);
  ASSERT_TRUE(cache.insert({participant(2), prefix_of(2), {}}, RuntimeTime(0s)).is_new);
  for (std::uint32_t n = 0; n < kMax; ++n) {
    EXPECT_FALSE(cache.insert({participant(1), prefix_of(1), {}}, RuntimeTime(std::chrono::seconds(n))).is_new);
    EXPECT_TRUE(cache.take_first_contact_answer(prefix_of(1))) << "answer " << n;
  }
  EXPECT_FALSE(cache.take_first_contact_answer(prefix_of(1))) << "past the bound";

  EXPECT_TRUE(cache.take_first_contact_answer(prefix_of(2)));
  EXPECT_FALSE(cache.answered(prefix_of(2)).has_value()) << "it was not muted";
  EXPECT_FALSE(cache.take_first_contact_answer(prefix_of(2))) << "it answered";

  ASSERT_TRUE(cache.remove(prefix_of(1)));
  ASSERT_TRUE(cache.insert({participant(1), prefix_of(1), {}}, RuntimeTime(100s)).is_new);
  EXPECT_TRUE(cache.take_first_contact_answer(prefix_of(1))) << "discovered afresh";
}

// Muting: only known participants that never answered are muted, each once;
// a muted one is not answered and, once it sends something, is handed back
// with its data to be sent to again and never muted after.
TEST(DiscoveredParticipantsCache, MutesParticipantsThatNeverAnsweredUntilTheySendSomething) {
  DiscoveredParticipantsCache cache;
  auto silent = participant(1);
  silent.user_data = {7};
  ASSERT_TRUE(cache.insert({silent, prefix_of(1), {}}, RuntimeTime(0s)).is_new);
  ASSERT_TRUE(cache.insert({participant(2), prefix_of(2), {}}, RuntimeTime(0s)).is_new);
  EXPECT_FALSE(cache.answered(prefix_of(2)).has_value());

  const std::vector<GuidPrefix> candidates{prefix_of(1), prefix_of(2), prefix_of(3), prefix_of(1)};
  EXPECT_EQ(cache.mute_unanswering(candidates), std::vector<GuidPrefix>{prefix_of(1)});
  EXPECT_TRUE(cache.mute_unanswering(candidates).empty()) << "muted once";
  EXPECT_TRUE(cache.participants().at(prefix_of(1)).contact.muted());
  EXPECT_FALSE(cache.participants().at(prefix_of(2)).contact.muted());
  EXPECT_FALSE(cache.take_first_contact_answer(prefix_of(1)));
  // Repeated announcements keep it muted.
  EXPECT_FALSE(cache.insert({silent, prefix_of(1), {}}, RuntimeTime(10s)).is_new);
  EXPECT_TRUE(cache.participants().at(prefix_of(1)).contact.muted());

  const auto unmuted = cache.answered(prefix_of(1));
  ASSERT_TRUE(unmuted.has_value());
  EXPECT_EQ(unmuted->user_data, std::vector<std::uint8_t>{7});
  EXPECT_FALSE(cache.answered(prefix_of(1)).has_value()) << "handed back once";
  EXPECT_TRUE(cache.mute_unanswering(candidates).empty()) << "it answered";
  EXPECT_FALSE(cache.answered(prefix_of(3)).has_value()) << "unknown participant";
}

}  // namespace
