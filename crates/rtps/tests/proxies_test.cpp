/*
 * Tests the sequence-number bookkeeping of the two proxy kinds. For a writer proxy: which changes
 * it still lacks, and where its ACKNACK starts. For a reader proxy: how its acknowledgement and
 * its pending requests for whole changes and fragments move. Each case builds a proxy by setting
 * its public fields directly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/endpoints/writer_proxy.hpp"

using trellic_rtps::reader_proxy::ReaderProxy;
using trellic_rtps::wire_types::FragmentNumber;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_rtps::writer_proxy::WriterProxy;

namespace {
// The top of the sequence-number type, used to show that counting past the last number does not
// overflow.
constexpr SequenceNumber kMax = std::numeric_limits<SequenceNumber>::max();
using Span = std::pair<SequenceNumber, SequenceNumber>;
}  // namespace

TEST(WriterProxy, MissingChangesAndAcknackBase) {
  struct Case {
    const char* name;
    SequenceNumber first, last;
    std::vector<Span> received, irrelevant;
    std::size_t limit;
    std::vector<SequenceNumber> missing;
    SequenceNumber base;
  };
  // A number from first to last is missing unless it is in received or irrelevant. The base is the
  // lowest missing number. With nothing missing, the base is one past last, except at kMax, where
  // it stays at kMax. "only the first" shows covered runs are skipped, so 300 is still reached
  // under a limit of 256. "huge gap then a hole" shows a run spanning almost the whole range is
  // not walked number by number.
  const Case cases[] = {
      {"nothing announced", 1, 0, {}, {}, 10, {}, 1},
      {"first above last", 7, 3, {}, {}, 10, {}, 7},
      {"all missing", 1, 5, {}, {}, 10, {1, 2, 3, 4, 5}, 1},
      {"limit", 1, 5, {}, {}, 2, {1, 2}, 1},
      {"everything accounted", 1, 5, {{1, 3}}, {{4, 5}}, 10, {}, 6},
      {"interleaved sets", 1, 9, {{1, 1}, {3, 3}, {6, 6}}, {{2, 2}, {4, 4}}, 10, {5, 7, 8, 9}, 5},
      {"only the first", 1, 300, {{2, 299}}, {}, 256, {1, 300}, 1},
      {"at the top of the range", kMax - 2, kMax, {{kMax - 2, kMax - 2}}, {}, 10, {kMax - 1, kMax}, kMax - 1},
      {"complete at the top", kMax - 2, kMax, {{kMax - 2, kMax}}, {}, 10, {}, kMax},
      {"huge gap then a hole", 1, kMax, {}, {{1, kMax - 1}}, 10, {kMax}, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriterProxy proxy;
    proxy.first_available_sn = c.first;
    proxy.last_available_sn = c.last;
    for (auto [a, b] : c.received) proxy.received.insert_range(a, b);
    for (auto [a, b] : c.irrelevant) proxy.irrelevant.insert_range(a, b);
    EXPECT_EQ(proxy.missing_changes(c.limit), c.missing);
    EXPECT_EQ(proxy.acknack_base(), c.base);
  }
}

// acked_changes_set(4) leaves acked_sn at 3 and drops every request at or below 3: numbers 2 and
// 3, and the fragment requested for 3. Lower values, down to the type's minimum, never move
// acked_sn back.
TEST(ReaderProxy, AcknowledgementOnlyRisesAndClearsCoveredRequests) {
  ReaderProxy proxy;
  proxy.requested_sns = {2, 3, 5};
  proxy.requested_fragments[3] = {1};
  proxy.requested_fragments[5] = {2};
  proxy.acked_changes_set(4);
  EXPECT_EQ(proxy.acked_sn, 3);
  EXPECT_EQ(proxy.requested_sns, (std::set<SequenceNumber>{5}));
  EXPECT_EQ(proxy.requested_fragments.size(), 1u);
  proxy.acked_changes_set(1);
  EXPECT_EQ(proxy.acked_sn, 3);
  proxy.acked_changes_set(std::numeric_limits<SequenceNumber>::min());
  EXPECT_EQ(proxy.acked_sn, 3);
}

// Fragments leave ordered by sequence number, then by fragment number, whatever order they were
// inserted in. Each one is removed as it is taken, so the loop ends with the map empty.
TEST(ReaderProxy, RequestedFragmentsLeaveInAscendingOrder) {
  ReaderProxy proxy;
  proxy.requested_fragments[9] = {1};
  proxy.requested_fragments[4] = {7, 2};
  std::vector<std::pair<SequenceNumber, FragmentNumber>> taken;
  while (auto next = proxy.next_requested_fragment()) taken.push_back(*next);
  EXPECT_EQ(taken, (std::vector<std::pair<SequenceNumber, FragmentNumber>>{{4, 2}, {4, 7}, {9, 1}}));
  EXPECT_TRUE(proxy.requested_fragments.empty());
}
