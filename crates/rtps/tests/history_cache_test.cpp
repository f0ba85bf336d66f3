/*
 * Exercises HistoryCache, which stores CacheChange entries keyed by sequence number, under a
 * keep-last depth or keep-all policy and a max_samples cap. An insert adds, evicts the lowest held
 * numbers, or refuses with Duplicate, Full or ZeroDepth. An optional second insert argument limits
 * which numbers may be evicted. Removal by number or up to an inclusive bound, min and max
 * lookups, and payload byte totals are checked after out-of-order inserts and over a long stream.
 * In that stream the stored payload must be the inserted buffer itself.
 */
#include "trellic/rtps/endpoints/history_cache.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using trellic_rtps::SharedBytes;
using trellic_rtps::history_cache::CacheChange;
using trellic_rtps::history_cache::HistoryCache;
using trellic_rtps::history_cache::HistoryError;
using trellic_rtps::history_cache::HistoryKind;
using trellic_rtps::wire_types::SequenceNumber;

namespace {

// Every change carries a 2-octet payload, so the byte totals below are twice the count held.
CacheChange change(SequenceNumber sn) { return {SharedBytes::copy_of(std::vector<std::uint8_t>{1, 2}), sn}; }

// Probes get() for each number from 0 to up_to, giving the held set in ascending order whatever
// the insert order was.
std::vector<SequenceNumber> held(const HistoryCache& cache, SequenceNumber up_to) {
  std::vector<SequenceNumber> sns;
  for (SequenceNumber sn = 0; sn <= up_to; ++sn)
    if (cache.get(sn) != nullptr) sns.push_back(sn);
  return sns;
}

}  // namespace

TEST(HistoryCache, InsertsEvictsAndRefusesByPolicy) {
  struct Case {
    const char* name;
    HistoryKind kind;
    std::uint64_t max_samples;
    std::vector<SequenceNumber> inserts;
    std::optional<HistoryError> last_result;  // of the final insert
    std::vector<SequenceNumber> kept;
  };
  // Capacity is the smaller of depth and max_samples, so keep_last(32) with 2 samples holds two.
  // Eviction takes the lowest held number even when the newcomer is lower: with 5, 6, 7 held at
  // depth 3, inserting 2 drops 5. A duplicate is refused before fullness is checked, and under
  // keep-last nothing is evicted for it. Depth zero refuses with ZeroDepth.
  const Case cases[] = {
      {"keep-last evicts the lowest", HistoryKind::keep_last(3), 10, {1, 2, 3, 4}, {}, {2, 3, 4}},
      {"capacity is the smaller bound", HistoryKind::keep_last(32), 2, {1, 2, 3}, {}, {2, 3}},
      {"evicts even for a lower newcomer", HistoryKind::keep_last(3), 10, {5, 6, 7, 2}, {}, {2, 6, 7}},
      {"keep-all refuses when full", HistoryKind::keep_all(), 2, {1, 2, 3}, HistoryError::Full, {1, 2}},
      {"duplicate before full", HistoryKind::keep_all(), 2, {1, 2, 2}, HistoryError::Duplicate, {1, 2}},
      {"duplicate before zero depth", HistoryKind::keep_last(0), 2, {4}, HistoryError::ZeroDepth, {}},
      {"keep-last duplicate keeps all", HistoryKind::keep_last(2), 10, {1, 2, 1}, HistoryError::Duplicate, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryCache cache(c.kind, c.max_samples);
    // A default-constructed std::expected<void, HistoryError> holds a value, and each insert
    // overwrites it, so only the final insert's result is checked.
    std::expected<void, HistoryError> result;
    for (SequenceNumber sn : c.inserts) result = cache.insert(change(sn));
    if (c.last_result) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.last_result);
    } else {
      EXPECT_TRUE(result.has_value());
    }
    EXPECT_EQ(held(cache, 10), c.kept);
    EXPECT_EQ(cache.len(), c.kept.size());
  }
}

TEST(HistoryCache, RemoveUpToAndBounds) {
  HistoryCache cache(HistoryKind::keep_all(), 10);
  // On an empty cache the removal count is zero. The bound is inclusive, so remove_up_to(5) below
  // takes both 3 and 5.
  EXPECT_EQ(cache.remove_up_to(5), 0u);
  for (SequenceNumber sn : {3, 5, 8}) ASSERT_TRUE(cache.insert(change(sn)));
  EXPECT_EQ(cache.remove_up_to(2), 0u);
  EXPECT_EQ(cache.min_sn(), 3);
  EXPECT_EQ(cache.remove_up_to(5), 2u);
  EXPECT_EQ(held(cache, 10), (std::vector<SequenceNumber>{8}));
  EXPECT_EQ(cache.max_sn(), 8);
  // Using INT64_MAX as both number and bound checks the inclusive bound at the top of the range: 8
  // and INT64_MAX both go, leaving min and max empty.
  ASSERT_TRUE(cache.insert(change(INT64_MAX)));
  EXPECT_EQ(cache.remove_up_to(INT64_MAX), 2u);
  EXPECT_EQ(cache.min_sn(), std::nullopt);
  EXPECT_EQ(cache.max_sn(), std::nullopt);
  EXPECT_EQ(cache.len(), 0u);
}

TEST(HistoryCache, KeepsWhatItMayNotEvictAndCountsBytes) {
  HistoryCache cache(HistoryKind::keep_last(2), 10);
  // The second argument bounds what may be evicted. At sn 3 the lowest, 1, is within the bound and
  // goes. From sn 4 on, the lowest held, 2, exceeds the bound, so the cache grows past depth 2.
  for (SequenceNumber sn = 1; sn <= 5; ++sn) ASSERT_TRUE(cache.insert(change(sn), 1).has_value());
  // Only 1 was evictable: 2 to 5 stay beyond the depth.
  EXPECT_EQ(held(cache, 10), (std::vector<SequenceNumber>{2, 3, 4, 5}));
  EXPECT_EQ(cache.bytes(), 8u);
  // bytes_above counts strictly greater numbers: above 3 are 4 and 5, two changes of two octets
  // each.
  EXPECT_EQ(cache.bytes_above(3), 4u);
  EXPECT_EQ(cache.bytes_above(0), 8u);
  EXPECT_EQ(cache.bytes_above(5), 0u);
  // A higher bound trims back to the depth in one insert.
  ASSERT_TRUE(cache.insert(change(6), 5).has_value());
  // Bound 5 lets 2, 3 and 4 go together, leaving 5 and 6 and four octets.
  EXPECT_EQ(held(cache, 10), (std::vector<SequenceNumber>{5, 6}));
  EXPECT_EQ(cache.bytes(), 4u);
  EXPECT_EQ(cache.remove_up_to(5), 1u);
  EXPECT_EQ(cache.bytes(), 2u);
  EXPECT_EQ(cache.bytes_above(0), 2u);
}

TEST(HistoryCache, FindsEveryChangeThroughHolesOutOfOrderInsertsAndRemovals) {
  // A reorder cache: numbers arrive out of order and with holes.
  HistoryCache reorder(HistoryKind::keep_all(), 8);
  // Keep-all with 8 samples evicts nothing here, and held() reports ascending order despite the
  // arrival order.
  for (SequenceNumber sn : {10, 4, 7, 12, 5}) ASSERT_TRUE(reorder.insert(change(sn)).has_value());
  EXPECT_EQ(held(reorder, 20), (std::vector<SequenceNumber>{4, 5, 7, 10, 12}));
  EXPECT_EQ(reorder.insert(change(7)).error(), HistoryError::Duplicate);
  EXPECT_TRUE(reorder.remove(7));
  // remove returns false for a number no longer held.
  EXPECT_FALSE(reorder.remove(7));
  EXPECT_TRUE(reorder.remove(4));
  EXPECT_EQ(held(reorder, 20), (std::vector<SequenceNumber>{5, 10, 12}));
  EXPECT_EQ(reorder.min_sn(), 5);
  EXPECT_EQ(reorder.bytes(), 6u);

  // A writer's stream: each payload stays the very buffer inserted while the
  // cache drops from the front and reuses its room, many times over.
  HistoryCache stream(HistoryKind::keep_last(50), 1024);
  std::vector<SharedBytes> inserted;
  for (SequenceNumber sn = 1; sn <= 1000; ++sn) {
    inserted.push_back(SharedBytes::copy_of(std::vector<std::uint8_t>{static_cast<std::uint8_t>(sn)}));
    ASSERT_TRUE(stream.insert(CacheChange{inserted.back(), sn}).has_value());
    // The number sn - 3 is still among the last 50 inserted, so it is held and remove must
    // succeed.
    if (sn % 97 == 0) {
      EXPECT_TRUE(stream.remove(sn - 3));
    }
  }
  // The last removal took 967 out, so 950 is among the 50 kept.
  EXPECT_EQ(stream.min_sn(), 950);
  EXPECT_EQ(stream.max_sn(), 1000);
  for (SequenceNumber sn = 1; sn <= 1000; ++sn) {
    const auto* found = stream.get(sn);
    if (sn < 950 || sn == 967) {
      EXPECT_EQ(found, nullptr) << sn;
    } else {
      ASSERT_NE(found, nullptr) << sn;
      // shares_buffer_with confirms the stored payload is the inserted buffer, matched by index sn
      // - 1.
      EXPECT_TRUE(found->payload.shares_buffer_with(inserted[static_cast<std::size_t>(sn - 1)])) << sn;
    }
  }
  // Payloads are one octet each, so the ten numbers 991 to 1000 give 10.
  EXPECT_EQ(stream.bytes_above(990), 10u);
}
