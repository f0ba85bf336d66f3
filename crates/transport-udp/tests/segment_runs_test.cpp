/*
 * Checks run_length, which counts how many datagrams from index first can leave as one run. A run
 * keeps the first datagram's size and may end with one shorter datagram. A longer or empty
 * datagram ends it, as do a sum above limit and kMaxSegments datagrams. Each case builds its spans
 * with Datagrams and names itself in the failure message.
 */
#include "segment_runs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

using trellic_transport_udp::segment_runs::kMaxSegments;
using trellic_transport_udp::segment_runs::run_length;

// Datagrams of the given sizes, as the spans run_length reads.
struct Datagrams {
  explicit Datagrams(const std::vector<std::size_t>& sizes) {
    // Storage is filled completely before any span is taken, so later emplace_back calls cannot
    // reallocate storage out from under spans.
    for (const std::size_t size : sizes) storage.emplace_back(size, std::uint8_t{0x5A});
    for (const auto& bytes : storage) spans.emplace_back(bytes);
  }
  std::vector<std::vector<std::uint8_t>> storage;
  std::vector<std::span<const std::uint8_t>> spans;
};

TEST(SegmentRuns, EqualSizesWithAShorterLastOneFormOneRun) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
    std::size_t first;
    std::size_t limit;
    std::size_t expected;
  };
  const std::vector<Case> cases{
      {"nothing left", {100, 100}, 2, 65507, 0},
      {"one datagram", {100}, 0, 65507, 1},
      {"equal sizes", {100, 100, 100}, 0, 65507, 3},
      {"a shorter one ends the run", {100, 100, 40, 100}, 0, 65507, 3},
      {"a longer one starts a new run", {100, 100, 200, 200}, 0, 65507, 2},
      {"the next run", {100, 100, 200, 200}, 2, 65507, 2},
      {"the first shorter than the second", {40, 100}, 0, 65507, 1},
      {"an empty datagram leaves alone", {0, 0}, 0, 65507, 1},
      {"an empty datagram ends the run before it", {100, 100, 0}, 0, 65507, 2},
      {"the sum stays within the limit", {100, 100, 100}, 0, 250, 2},
      {"a datagram above the limit leaves alone", {300, 300}, 0, 250, 1},
  };
  // For example, the case with sizes {100, 100, 100} and limit 250 gives 2, because a third
  // datagram would bring the sum to 300.
  for (const Case& c : cases) {
    const Datagrams datagrams(c.sizes);
    EXPECT_EQ(run_length(datagrams.spans, c.first, c.limit), c.expected) << c.what;
  }
}

TEST(SegmentRuns, AtMostTheSegmentLimit) {
  // Ten-octet datagrams stay far below the limit, so only the segment cap ends the first run; the
  // second call, from index kMaxSegments, finds the 5 left over.
  const Datagrams datagrams(std::vector<std::size_t>(kMaxSegments + 5, 10));
  EXPECT_EQ(run_length(datagrams.spans, 0, 65507), kMaxSegments);
  EXPECT_EQ(run_length(datagrams.spans, kMaxSegments, 65507), 5u);
}

}  // namespace
