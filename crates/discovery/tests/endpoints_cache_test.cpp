#include "trellic/discovery/sedp/cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trellic/discovery/testing/discovery_fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_discovery::sedp::cache::DiscoveredEndpointsCache;
using trellic_discovery::testing::publication;
using trellic_discovery::testing::subscription;
using trellic_rtps::metrics::Refusal;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;

GuidPrefix participant(std::uint8_t id) { return trellic_discovery::testing::prefix_of(id); }

Guid endpoint(std::uint8_t participant_id, std::uint16_t key, EntityKind kind = EntityKind::UserWriterWithKey) {
  return trellic_discovery::testing::endpoint_of(participant(participant_id), key, kind);
}

// Every entry has exactly its (last seen, GUID) pair in its participant's set, and back.
void expect_consistent(const DiscoveredEndpointsCache& cache) {
  std::size_t pairs = 0;
  for (const auto& [prefix, seen] : cache.publications_by_participant()) {
    for (const auto& [at, guid] : seen) {
      ++pairs;
      ASSERT_EQ(guid.prefix, prefix);
      const auto entry = cache.publications().find(guid);
      ASSERT_NE(entry, cache.publications().end());
      EXPECT_EQ(entry->second.last_seen, at);
    }
  }
  EXPECT_EQ(pairs, cache.publications().size());
}

TEST(DiscoveredEndpointsCache, RepeatedPublicationReplacesDataAndMovesItsLastSeenTime) {
  DiscoveredEndpointsCache cache(256, 256);
  const Guid g = endpoint(1, 1);
  EXPECT_TRUE(cache.insert_publication(publication(g, "First"), RuntimeTime(1s)).is_new);
  EXPECT_FALSE(cache.insert_publication(publication(g, "Second"), RuntimeTime(2s)).is_new);

  ASSERT_EQ(cache.publications().size(), 1u);
  EXPECT_EQ(cache.publications().at(g).data.topic_name, "Second");
  EXPECT_EQ(cache.publications().at(g).last_seen, RuntimeTime(2s));
  ASSERT_EQ(cache.publications_by_participant().at(g.prefix).size(), 1u);
  EXPECT_EQ(cache.publications_by_participant().at(g.prefix).begin()->first, RuntimeTime(2s));
  expect_consistent(cache);
}

// A participant at its cap gets no new endpoint: what is cached, matched and
// delivering perhaps, stays; refreshes still count, and a disposed endpoint
// makes room again.
TEST(DiscoveredEndpointsCache, NewEndpointBeyondTheCapIsRefusedAndTheCachedOnesStay) {
  DiscoveredEndpointsCache cache(256, 256);
  for (std::uint16_t key = 1; key <= 256; ++key) {
    ASSERT_TRUE(cache.insert_publication(publication(endpoint(1, key)), RuntimeTime(key * 1ms)).is_new);
  }
  const auto refreshed = cache.insert_publication(publication(endpoint(1, 1), "Renamed"), RuntimeTime(1s));
  EXPECT_FALSE(refreshed.refused);
  EXPECT_TRUE(refreshed.changed);
  EXPECT_EQ(cache.refused(), 0u);

  for (std::uint16_t key = 257; key <= 300; ++key) {
    const auto inserted = cache.insert_publication(publication(endpoint(1, key)), RuntimeTime(2s));
    EXPECT_EQ(inserted.refused, Refusal::kEndpointBound);
    EXPECT_FALSE(inserted.is_new || inserted.changed);
  }
  EXPECT_EQ(cache.refused(), 44u);
  EXPECT_EQ(cache.publications().size(), 256u);
  for (std::uint16_t key = 1; key <= 256; ++key) EXPECT_TRUE(cache.publications().contains(endpoint(1, key)));
  EXPECT_FALSE(cache.publications().contains(endpoint(1, 257)));
  expect_consistent(cache);

  ASSERT_TRUE(cache.remove_publication(endpoint(1, 2)));
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 257)), RuntimeTime(3s)).is_new);
  EXPECT_EQ(cache.insert_publication(publication(endpoint(1, 258)), RuntimeTime(3s)).refused, Refusal::kEndpointBound);
  expect_consistent(cache);
}

TEST(DiscoveredEndpointsCache, ParticipantsAndKindsHaveSeparateCapsButShareTheRefusalCount) {
  DiscoveredEndpointsCache cache(3, 3);
  for (std::uint16_t key = 1; key <= 3; ++key) {
    cache.insert_publication(publication(endpoint(1, key)), RuntimeTime(key * 1s));
    cache.insert_publication(publication(endpoint(2, key)), RuntimeTime(key * 1s));
    cache.insert_subscription(subscription(endpoint(1, key, EntityKind::UserReaderWithKey)), RuntimeTime(key * 1s));
  }
  EXPECT_EQ(cache.publications().size(), 6u);
  EXPECT_EQ(cache.subscriptions().size(), 3u);
  EXPECT_EQ(cache.refused(), 0u);

  // A fourth publication of participant 1 is refused; participant 3 and the
  // subscriptions of participant 2 have room of their own.
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 4)), RuntimeTime(10s)).refused);
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(3, 1)), RuntimeTime(10s)).is_new);
  EXPECT_TRUE(
      cache.insert_subscription(subscription(endpoint(2, 1, EntityKind::UserReaderWithKey)), RuntimeTime(10s)).is_new);
  EXPECT_TRUE(
      cache.insert_subscription(subscription(endpoint(1, 4, EntityKind::UserReaderWithKey)), RuntimeTime(10s)).refused);
  EXPECT_EQ(cache.publications_by_participant().at(participant(1)).size(), 3u);
  EXPECT_EQ(cache.refused(), 2u);
  expect_consistent(cache);
}

TEST(DiscoveredEndpointsCache, EntriesAreKeptByTheEndpointGuidPrefixNotTheAnnouncedParticipant) {
  DiscoveredEndpointsCache cache(1, 1);
  auto data = publication(endpoint(1, 1));
  data.participant_guid.prefix = participant(9);
  cache.insert_publication(data, RuntimeTime(1s));
  // Participant 9 has nothing cached, so its endpoint is not over the cap.
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(9, 1)), RuntimeTime(2s)).is_new);
  EXPECT_EQ(cache.publications().size(), 2u);
  EXPECT_TRUE(cache.publications_by_participant().contains(participant(1)));
  EXPECT_EQ(cache.refused(), 0u);
}

// One participant's announcements of both kinds share a byte budget: what
// would exceed it is refused and counted, a refresh that grows past it keeps
// the old entry, other participants are unaffected, and removal gives the
// bytes back.
TEST(DiscoveredEndpointsCache, EachParticipantHoldsAtMostItsByteBudget) {
  constexpr std::size_t kBudget = 64 * 1024;
  DiscoveredEndpointsCache cache(256, 256, kBudget);
  const std::string big(20'000, 'x');
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 1), big), RuntimeTime(0s)).is_new);
  EXPECT_TRUE(
      cache.insert_subscription(subscription(endpoint(1, 2, EntityKind::UserReaderWithKey), big), RuntimeTime(0s))
          .is_new);
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 3), big), RuntimeTime(0s)).is_new);
  // A fourth would pass 64 KiB: refused, counted, nothing else changes.
  EXPECT_EQ(cache.insert_publication(publication(endpoint(1, 4), big), RuntimeTime(1s)).refused, Refusal::kEndpointBytes);
  EXPECT_EQ(
      cache.insert_subscription(subscription(endpoint(1, 5, EntityKind::UserReaderWithKey), big), RuntimeTime(1s))
          .refused,
      Refusal::kEndpointBytes);
  EXPECT_EQ(cache.refused(), 2u);
  EXPECT_EQ(cache.publications().size(), 2u);
  EXPECT_LE(cache.bytes_by_participant().at(participant(1)), kBudget);
  // A refresh that grows past the budget keeps the entry as it was.
  const auto grown = cache.insert_publication(publication(endpoint(1, 1), std::string(40'000, 'y')), RuntimeTime(2s));
  EXPECT_EQ(grown.refused, Refusal::kEndpointBytes);
  EXPECT_FALSE(grown.changed);
  EXPECT_EQ(cache.publications().at(endpoint(1, 1)).data.topic_name, big);
  EXPECT_EQ(cache.publications().at(endpoint(1, 1)).last_seen, RuntimeTime(0s));
  EXPECT_EQ(cache.refused(), 3u);
  // Another participant has a budget of its own.
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(2, 1), big), RuntimeTime(2s)).is_new);

  // Removal gives the bytes back.
  const std::size_t held = cache.bytes_by_participant().at(participant(1));
  EXPECT_TRUE(cache.remove_publication(endpoint(1, 3)));
  EXPECT_FALSE(cache.remove_publication(endpoint(1, 3)));
  EXPECT_LT(cache.bytes_by_participant().at(participant(1)), held);
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 4), big), RuntimeTime(3s)).is_new);
  expect_consistent(cache);
  cache.remove_participant(participant(1));
  EXPECT_FALSE(cache.bytes_by_participant().contains(participant(1)));
  EXPECT_FALSE(cache.publications_by_participant().contains(participant(1)));
  EXPECT_TRUE(cache.subscriptions().empty());
  EXPECT_EQ(cache.publications().size(), 1u);
  expect_consistent(cache);
}

// Matching reads the endpoints of one topic: the index follows every way an
// entry comes, changes topic and goes, and an insert says whether the data
// changed, so that a repeated announcement is not matched again.
TEST(DiscoveredEndpointsCache, EndpointsOfATopicFollowInsertsRefreshesRefusalsAndRemovals) {
  DiscoveredEndpointsCache cache(2, 2);
  auto on = [&cache](const std::string& topic) {
    std::vector<Guid> found;
    cache.for_each_publication_on(topic, [&](const Guid& guid, const auto& entry) {
      EXPECT_EQ(entry.data.topic_name, topic);
      found.push_back(guid);
    });
    return found;
  };
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 2), "A"), RuntimeTime(1s)).changed);
  cache.insert_publication(publication(endpoint(2, 1), "A"), RuntimeTime(1s));
  cache.insert_publication(publication(endpoint(1, 1), "B"), RuntimeTime(2s));
  EXPECT_EQ(on("A"), (std::vector<Guid>{endpoint(1, 2), endpoint(2, 1)}));
  EXPECT_EQ(on("B"), std::vector<Guid>{endpoint(1, 1)});
  EXPECT_TRUE(on("C").empty());

  // The same data again changes nothing; another topic moves the endpoint.
  EXPECT_FALSE(cache.insert_publication(publication(endpoint(1, 1), "B"), RuntimeTime(3s)).changed);
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 1), "A"), RuntimeTime(4s)).changed);
  EXPECT_EQ(on("A"), (std::vector<Guid>{endpoint(1, 1), endpoint(1, 2), endpoint(2, 1)}));
  EXPECT_TRUE(on("B").empty());

  // Participant 1's third publication is refused and indexed nowhere; once
  // one of its two is disposed, it comes.
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 3), "B"), RuntimeTime(5s)).refused);
  EXPECT_TRUE(on("B").empty());
  cache.remove_publication(endpoint(1, 2));
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(1, 3), "B"), RuntimeTime(6s)).changed);
  EXPECT_EQ(on("A"), (std::vector<Guid>{endpoint(1, 1), endpoint(2, 1)}));
  EXPECT_EQ(on("B"), std::vector<Guid>{endpoint(1, 3)});

  cache.remove_publication(endpoint(2, 1));
  cache.remove_participant(participant(1));
  EXPECT_TRUE(on("A").empty());
  EXPECT_TRUE(on("B").empty());
}

// Every bound, each beside the real case it resembles: a newcomer past it is
// refused under the bound's own cause and changes nothing; what is cached
// (matched and delivering perhaps) stays and is still refreshed; a departure
// makes room for the newcomer.
TEST(DiscoveredEndpointsCache, EachBoundRefusesNewcomersUnderItsOwnCauseAndKeepsWhatIsCached) {
  struct Announced {
    std::uint8_t participant;
    std::uint16_t key;
    std::size_t name_bytes;
  };
  struct Case {
    const char* bound;
    std::size_t per_participant;
    std::size_t bytes_per_participant;
    DiscoveredEndpointsCache::InAll in_all;
    std::vector<Announced> cached;
    Announced newcomer;
    Refusal cause;
  };
  const Case cases[] = {
      {"endpoints of one participant", 2, 1u << 20, {}, {{1, 1, 8}, {1, 2, 8}}, {1, 3, 8}, Refusal::kEndpointBound},
      {"endpoints in all",
       256,
       1u << 20,
       {.endpoints_per_kind = 3, .bytes = 1u << 20},
       {{1, 1, 8}, {2, 1, 8}, {3, 1, 8}},
       {4, 1, 8},
       Refusal::kEndpointsInAll},
      {"bytes of one participant", 256, 50'000, {}, {{1, 1, 20'000}, {1, 2, 20'000}}, {1, 3, 20'000},
       Refusal::kEndpointBytes},
      {"bytes in all",
       256,
       50'000,
       {.endpoints_per_kind = 65'536, .bytes = 70'000},
       {{1, 1, 30'000}, {2, 1, 30'000}},
       {3, 1, 30'000},
       Refusal::kEndpointBytesInAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    DiscoveredEndpointsCache cache(c.per_participant, c.per_participant, c.bytes_per_participant, c.in_all);
    const auto announce = [&cache](const Announced& a, RuntimeTime at, char fill) {
      return cache.insert_publication(publication(endpoint(a.participant, a.key), std::string(a.name_bytes, fill)),
                                      at);
    };
    for (const Announced& a : c.cached) ASSERT_TRUE(announce(a, RuntimeTime(1s), 'x').is_new);
    const std::size_t held = cache.bytes_in_all();

    const auto refused = announce(c.newcomer, RuntimeTime(2s), 'x');
    EXPECT_EQ(refused.refused, c.cause);
    EXPECT_FALSE(refused.is_new || refused.changed);
    EXPECT_EQ(cache.publications().size(), c.cached.size());
    EXPECT_EQ(cache.bytes_in_all(), held);
    EXPECT_EQ(cache.refused(), 1u);
    // Past the bound a cached endpoint still refreshes, changed or not.
    for (const Announced& a : c.cached) {
      const auto refreshed = announce(a, RuntimeTime(3s), 'y');
      EXPECT_FALSE(refreshed.refused);
      EXPECT_TRUE(refreshed.changed);
      EXPECT_EQ(cache.publications().at(endpoint(a.participant, a.key)).last_seen, RuntimeTime(3s));
    }
    EXPECT_EQ(cache.bytes_in_all(), held);

    ASSERT_TRUE(cache.remove_publication(endpoint(c.cached.front().participant, c.cached.front().key)));
    EXPECT_LT(cache.bytes_in_all(), held);
    EXPECT_TRUE(announce(c.newcomer, RuntimeTime(4s), 'x').is_new);
    EXPECT_EQ(cache.bytes_in_all(), held);
    expect_consistent(cache);
  }
}

// The bytes of all participants follow every way an entry comes, grows and
// goes: what one participant's departure gives back is free for another.
TEST(DiscoveredEndpointsCache, BytesInAllFollowInsertsRefreshesAndDepartures) {
  DiscoveredEndpointsCache cache(256, 256, 1u << 20, {.endpoints_per_kind = 65'536, .bytes = 100'000});
  EXPECT_EQ(cache.bytes_in_all(), 0u);
  cache.insert_publication(publication(endpoint(1, 1), std::string(30'000, 'a')), RuntimeTime(1s));
  cache.insert_subscription(subscription(endpoint(1, 2, EntityKind::UserReaderWithKey), std::string(30'000, 'a')),
                            RuntimeTime(1s));
  cache.insert_publication(publication(endpoint(2, 1), std::string(30'000, 'a')), RuntimeTime(1s));
  EXPECT_EQ(cache.bytes_in_all(), cache.bytes_of(participant(1)) + cache.bytes_of(participant(2)));
  EXPECT_GT(cache.bytes_in_all(), 90'000u);
  EXPECT_EQ(cache.insert_publication(publication(endpoint(3, 1), std::string(30'000, 'a')), RuntimeTime(2s)).refused,
            Refusal::kEndpointBytesInAll);
  // A refresh that shrinks gives bytes back.
  cache.insert_publication(publication(endpoint(2, 1), "small"), RuntimeTime(2s));
  EXPECT_EQ(cache.bytes_in_all(), cache.bytes_of(participant(1)) + cache.bytes_of(participant(2)));
  cache.remove_participant(participant(1));
  EXPECT_EQ(cache.bytes_in_all(), cache.bytes_of(participant(2)));
  EXPECT_TRUE(cache.insert_publication(publication(endpoint(3, 1), std::string(30'000, 'a')), RuntimeTime(3s)).is_new);
  cache.remove_participant(participant(2));
  cache.remove_participant(participant(3));
  EXPECT_EQ(cache.bytes_in_all(), 0u);
}

}  // namespace
