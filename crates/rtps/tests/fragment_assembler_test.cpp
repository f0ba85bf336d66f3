/*
 * Drives FragmentAssembler with DATA_FRAG submessages built by frag, whose octets come from
 * sample_byte, so a reassembled sample can be compared with sample_bytes position by position. The
 * tests cover completion in any order, padding after a fragment, duplicates, when a buffer records
 * progress, and how much memory an insert adds. They also cover each refusal reason, eviction of
 * pending samples under the count and byte caps, and the missing-fragment bitmap. The assembler
 * keeps one buffer per incomplete sequence number; completing or discarding a sample removes its
 * buffer and gives its octets back to buffered_bytes.
 */
#include "trellic/rtps/endpoints/fragment_assembler.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

using trellic_rtps::SharedBytes;
using trellic_rtps::fragment_assembler::AssemblerCaps;
using trellic_rtps::fragment_assembler::CompletedSample;
using trellic_rtps::fragment_assembler::DropReason;
using trellic_rtps::fragment_assembler::FragmentAssembler;
using trellic_rtps::fragment_assembler::FragmentBuffer;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessages::DataFragSubmessage;
using trellic_rtps::submessages::FragmentNumberSet;
using trellic_rtps::wire_types::SequenceNumber;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each octet depends on both its index and the sequence number, so octets placed at the wrong
// offset or taken from another sample fail the comparison.
std::uint8_t sample_byte(SequenceNumber sn, std::uint64_t index) { return static_cast<std::uint8_t>(index * 7 + sn); }

Bytes sample_bytes(SequenceNumber sn, std::uint32_t size) {
  Bytes bytes(size);
  for (std::uint32_t i = 0; i < size; ++i) bytes[i] = sample_byte(sn, i);
  return bytes;
}

// A DATA_FRAG with the right octets of its sample, or `length` octets from
// the fragment's offset when given.
DataFragSubmessage frag(SequenceNumber sn, std::uint32_t start, std::uint16_t n, std::uint16_t fs,
                        std::uint32_t size, std::optional<std::uint64_t> length = std::nullopt) {
  DataFragSubmessage f;
  f.writer_sn = sn;
  f.fragment_starting_num = start;
  f.fragments_in_submessage = n;
  f.fragment_size = fs;
  f.sample_size = size;
  // Fragment numbers start at 1; a start of 0 is mapped to offset 0 only so that cases refused for
  // it can still be built.
  const std::uint64_t from = start == 0 ? 0 : std::uint64_t{start - 1} * fs;
  // Clamped to the sample size, so a last fragment is short: start 2, n 2, fragment size 1344 and
  // size 3000 give from 1344 and to min(4032, 3000) = 3000, which is 1656 octets.
  const std::uint64_t to = std::min<std::uint64_t>((std::uint64_t{start} + n - 1) * fs, size);
  // A range past the sample's end gives an empty fragment unless length overrides it.
  Bytes part(length ? *length : (to > from ? to - from : 0));
  for (std::uint64_t i = 0; i < part.size(); ++i) part[i] = sample_byte(sn, from + i);
  f.fragment = SharedBytes(std::move(part));
  return f;
}

// Caps in order: at most 64 pending samples, samples of at most 1 MiB, fragment size at most
// 0xFFFF; a fourth member, set later, caps the octets held.
constexpr AssemblerCaps kCaps{64, 1048576, 0xFFFF};

}  // namespace

TEST(FragmentAssembler, CompletesOutOfOrderAndMultiFragmentSubmessages) {
  FragmentAssembler assembler(kCaps);
  // 3000 octets at 1344: fragments of 1344, 1344 and 312.
  EXPECT_EQ(assembler.insert(frag(1, 3, 1, 1344, 3000)), std::nullopt);
  ASSERT_NE(assembler.buffer(1), nullptr);
  EXPECT_EQ(assembler.buffer(1)->count(), 3u);
  EXPECT_EQ(assembler.insert(frag(1, 1, 1, 1344, 3000)), std::nullopt);
  auto done = assembler.insert(frag(1, 2, 1, 1344, 3000));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->sn, 1);
  EXPECT_EQ(done->bytes, sample_bytes(1, 3000));
  EXPECT_TRUE(assembler.incomplete_sns().empty());

  // s = 2, n = 2 must carry 1656 octets and completes behind fragment 1.
  EXPECT_EQ(frag(2, 2, 2, 1344, 3000).fragment.size(), 1656u);
  EXPECT_EQ(assembler.insert(frag(2, 1, 1, 1344, 3000)), std::nullopt);
  done = assembler.insert(frag(2, 2, 2, 1344, 3000));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->bytes, sample_bytes(2, 3000));

  // A sample spanning several pages, delivered in one go and backwards.
  const std::uint32_t big = 3 * FragmentBuffer::kPageBytes + 17;
  // big octets at 1000 per fragment need (big + 999) / 1000 fragments, inserted from the last one
  // down, so the sample completes only when fragment 1 arrives.
  for (std::uint32_t f = (big + 999) / 1000; f >= 2; --f) EXPECT_EQ(assembler.insert(frag(3, f, 1, 1000, big)), std::nullopt);
  done = assembler.insert(frag(3, 1, 1, 1000, big));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->bytes, sample_bytes(3, big));
}

// A sender whose fragment size is no multiple of four pads each submessage
// to one: up to three octets after the fragments are not the sample's.
TEST(FragmentAssembler, PaddingAfterTheFragmentsIsLeftOut) {
  FragmentAssembler assembler(kCaps);
  // Fragment 2 of size 1003 arrives with 1006 octets and fragment 1 with 1004, that is three and
  // one octets of padding; both are accepted and the padding is not copied into the sample.
  EXPECT_EQ(assembler.insert(frag(1, 2, 1, 1003, 2006, 1006)), std::nullopt);
  const auto done = assembler.insert(frag(1, 1, 1, 1003, 2006, 1004));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->bytes, sample_bytes(1, 2006));
  EXPECT_EQ(assembler.dropped(), 0u);
}

TEST(FragmentAssembler, DuplicateFragmentOverwritesWithoutCounting) {
  FragmentAssembler assembler(kCaps);
  EXPECT_EQ(assembler.insert(frag(5, 1, 1, 100, 250)), std::nullopt);
  EXPECT_EQ(assembler.insert(frag(5, 1, 1, 100, 250)), std::nullopt);
  // A repeated fragment is not counted again, and fragments 1 and 2 in one submessage add only
  // fragment 2 to the count.
  EXPECT_EQ(assembler.buffer(5)->received_count(), 1u);
  EXPECT_EQ(assembler.insert(frag(5, 1, 2, 100, 250)), std::nullopt);  // overlaps fragment 1
  EXPECT_EQ(assembler.buffer(5)->received_count(), 2u);
  EXPECT_EQ(assembler.dropped(), 0u);
  // Fragment 3 carries the last 50 of 250 octets and completes the sample.
  ASSERT_TRUE(assembler.insert(frag(5, 3, 1, 100, 250)).has_value());
  // A completed sequence number starts afresh.
  EXPECT_EQ(assembler.insert(frag(5, 1, 1, 100, 250)), std::nullopt);
  // The completed buffer was removed, so this insert made a new one for 5.
  EXPECT_EQ(assembler.incomplete_sns(), (std::vector<SequenceNumber>{5}));
}

TEST(FragmentAssembler, OnlyAFragmentTheBufferLacksIsProgress) {
  using namespace std::chrono_literals;
  FragmentAssembler assembler(kCaps);
  struct Step {
    const char* name;
    DataFragSubmessage fragment;
    std::chrono::milliseconds at;
    std::chrono::milliseconds progress;  // the buffer's last progress after it
  };
  const Step steps[] = {
      {"the first fragment creates the buffer", frag(1, 2, 1, 100, 500), 1000ms, 1000ms},
      {"a copy of it", frag(1, 2, 1, 100, 500), 2000ms, 1000ms},
      {"a fragment refused for its length", frag(1, 1, 1, 100, 500, 99), 2500ms, 1000ms},
      {"a new fragment", frag(1, 3, 1, 100, 500), 3000ms, 3000ms},
      {"fragments it holds, in one submessage", frag(1, 2, 2, 100, 500), 4000ms, 3000ms},
      {"one new among held ones", frag(1, 1, 3, 100, 500), 5000ms, 5000ms},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // UINT64_MAX as room keeps the byte budget out of this test.
    EXPECT_EQ(assembler.insert(step.fragment, UINT64_MAX, RuntimeTime(step.at)), std::nullopt);
    EXPECT_EQ(assembler.buffer(1)->last_progress(), RuntimeTime(step.progress));
  }
  // A buffer whose first fragment was refused has made no progress since it was created.
  EXPECT_EQ(assembler.insert(frag(2, 1, 1, 100, 500, 1), UINT64_MAX, RuntimeTime(6000ms)), std::nullopt);
  EXPECT_EQ(assembler.buffer(2)->last_progress(), RuntimeTime(6000ms));
}

TEST(FragmentAssembler, GrowthForTellsWhatAnInsertAdds) {
  // What an insert adds is read from the buffer itself (its pages and bitmap
  // as stored) and from the assembler's count, and both are held to the
  // octets worked out by hand: a page (a short one at the sample's end) per
  // page first touched, a word per 64 fragments the bitmap grows by.
  constexpr std::size_t kPage = FragmentBuffer::kPageBytes;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  struct Case {
    const char* name;
    std::vector<DataFragSubmessage> before;  // accepted first, none completing its sample
    DataFragSubmessage fragment;
    std::uint64_t adds;
  };
  // With fragment size 1, fragment 65 needs a second 64-bit bitmap word; the refused cases add
  // nothing, among them a fragment 4 octets over its size (more than padding allows) and a last
  // fragment sent at the full 1024 instead of 544.
  const Case cases[] = {
      {"a new sample", {}, frag(1, 1, 1, 1024, 65536), kPage + kWord},
      {"a new page of a sample under assembly", {frag(1, 1, 1, 1024, 65536)}, frag(1, 17, 1, 1024, 65536), kPage},
      {"a page already held", {frag(1, 1, 1, 1024, 65536)}, frag(1, 2, 1, 1024, 65536), 0},
      {"a bitmap word further", {frag(1, 1, 1, 1, 300)}, frag(1, 65, 1, 1, 300), kWord},
      {"across two pages", {}, frag(1, 16, 2, 1024, 65536), 2 * kPage + kWord},
      {"the short last page", {}, frag(1, 20, 1, 1024, 20000), 20000 - kPage + kWord},
      {"refused: beyond the sample", {}, frag(1, 65, 1, 1024, 65536, 1024), 0},
      {"refused: another sample size", {frag(1, 1, 1, 1024, 65536)}, frag(1, 17, 1, 1024, 32768), 0},
      {"refused: another fragment size", {frag(1, 1, 1, 1024, 65536)}, frag(1, 17, 1, 2048, 65536), 0},
      {"refused: a short fragment of a new sample", {}, frag(1, 1, 1, 1024, 65536, 1000), 0},
      {"refused: a fragment longer than padding on a new page",
       {frag(1, 1, 1, 1024, 65536)},
       frag(1, 17, 1, 1024, 65536, 1028),
       0},
      {"refused: the last fragment at full length", {}, frag(1, 20, 1, 1024, 20000, 1024), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FragmentAssembler assembler(kCaps);
    for (const auto& f : c.before) ASSERT_EQ(assembler.insert(f), std::nullopt);
    const auto held = [&] {
      const FragmentBuffer* buffer = assembler.buffer(c.fragment.writer_sn);
      return buffer == nullptr ? std::size_t{0} : buffer->held_bytes();
    };
    const std::size_t held_before = held();
    const std::uint64_t counted_before = assembler.buffered_bytes();
    // growth_for is asked before the insert and must equal both the change in the buffer's
    // held_bytes and the change in the assembler's buffered_bytes.
    EXPECT_EQ(assembler.growth_for(c.fragment), c.adds);
    EXPECT_EQ(assembler.insert(c.fragment), std::nullopt);
    EXPECT_EQ(held() - held_before, c.adds);
    EXPECT_EQ(assembler.buffered_bytes() - counted_before, c.adds);
  }
}

TEST(FragmentAssembler, RefusesBadFragmentsWithTheirReason) {
  struct Case {
    const char* name;
    AssemblerCaps caps;
    std::vector<DataFragSubmessage> before;  // accepted first
    DataFragSubmessage refused;
    DropReason reason;
    bool leaves_pending;  // the refused fragment's sequence number stays under assembly
  };
  // leaves_pending is false where the fragment is refused before any buffer exists (sizes, counts,
  // bounds, capacity) and true where the length or sample shape fails after the buffer is there;
  // 0xFFFFFFFF + 2 would wrap a 32-bit fragment number, and that case still expects BeyondSample.
  const Case cases[] = {
      {"fragment size 0", kCaps, {}, frag(1, 1, 1, 0, 10, 0), DropReason::BadFragmentSize, false},
      {"fragment size above cap", {64, 1048576, 512}, {}, frag(1, 1, 1, 513, 600), DropReason::BadFragmentSize, false},
      {"no fragments", kCaps, {}, frag(1, 1, 0, 100, 300), DropReason::NoFragments, false},
      {"sample too large", {64, 1000, 0xFFFF}, {}, frag(1, 1, 1, 100, 1001), DropReason::SampleTooLarge, false},
      {"starting number 0", kCaps, {}, frag(1, 0, 1, 100, 300, 100), DropReason::ZeroStartingNumber, false},
      {"beyond the sample", kCaps, {}, frag(1, 4, 1, 1344, 3000, 1), DropReason::BeyondSample, false},
      {"starting number near 2^32", kCaps, {}, frag(1, 0xFFFFFFFF, 2, 1, 100, 2), DropReason::BeyondSample, false},
      {"empty sample", kCaps, {}, frag(1, 1, 1, 100, 0, 0), DropReason::BeyondSample, false},
      {"short last fragment", kCaps, {}, frag(1, 3, 1, 1344, 3000, 1344), DropReason::LengthMismatch, true},
      {"longer than padding", kCaps, {}, frag(1, 1, 1, 100, 300, 104), DropReason::LengthMismatch, true},
      {"other sample size", kCaps, {frag(1, 1, 1, 100, 300)}, frag(1, 2, 1, 100, 400), DropReason::InconsistentSample, true},
      {"other fragment size", kCaps, {frag(1, 1, 1, 100, 300)}, frag(1, 2, 1, 150, 300), DropReason::InconsistentSample, true},
      {"no capacity", {0, 1048576, 0xFFFF}, {}, frag(1, 1, 1, 100, 300), DropReason::NoCapacity, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FragmentAssembler assembler(c.caps);
    for (const auto& f : c.before) ASSERT_EQ(assembler.insert(f), std::nullopt);
    EXPECT_EQ(assembler.insert(c.refused), std::nullopt);
    // Each refusal counts exactly one drop and records its reason.
    EXPECT_EQ(assembler.dropped(), 1u);
    EXPECT_EQ(assembler.last_drop(), c.reason);
    EXPECT_EQ(assembler.buffer(1) != nullptr, c.leaves_pending);
    if (!c.before.empty()) {
      // A refusal leaves the earlier fragment in its buffer.
      EXPECT_EQ(assembler.buffer(1)->received_count(), 1u);
    }
  }
}

TEST(FragmentAssembler, EvictsTheLowestPendingSampleForANewOne) {
  FragmentAssembler assembler({2, 1048576, 0xFFFF});
  assembler.insert(frag(5, 1, 1, 100, 300));
  assembler.insert(frag(9, 1, 1, 100, 300));
  // With room for two samples, a third evicts the lowest pending one, 5, and counts it as a drop.
  assembler.insert(frag(7, 1, 1, 100, 300));
  EXPECT_EQ(assembler.incomplete_sns(), (std::vector<SequenceNumber>{7, 9}));
  EXPECT_EQ(assembler.dropped(), 1u);
  EXPECT_EQ(assembler.last_drop(), DropReason::Evicted);
  assembler.discard(9);
  assembler.discard_range(INT64_MIN, 6);
  EXPECT_EQ(assembler.incomplete_sns(), (std::vector<SequenceNumber>{7}));
  // A range starting at 7 removes 7, so its lower bound is inclusive.
  assembler.discard_range(7, INT64_MAX);
  EXPECT_FALSE(assembler.has_incomplete());
}

TEST(FragmentAssembler, ReportsMissingFragmentsFromTheLowest) {
  FragmentAssembler assembler(kCaps);
  // A sequence number with no buffer reports base 1 and no bits.
  EXPECT_EQ(assembler.missing_fragments(1), (FragmentNumberSet{1, 0, {}}));

  // 1000 fragments, only the first: 256 missing from 2, all set.
  assembler.insert(frag(1, 1, 1, 10, 10000));
  // The bitmap stops at 256 bits (8 words), although 999 fragments are missing.
  EXPECT_EQ(assembler.missing_fragments(1), (FragmentNumberSet{2, 256, std::vector<std::uint32_t>(8, 0xFFFFFFFF)}));

  // Fragments 1, 3, 4 of 5: missing 2 and 5 -> base 2, bits 0 and 3.
  assembler.insert(frag(2, 1, 1, 10, 50));
  assembler.insert(frag(2, 3, 2, 10, 50));
  // Bits run from the most significant end: bit 0 is 0x80000000 and bit 3 is 0x10000000, and 4
  // bits span fragments 2 to 5.
  EXPECT_EQ(assembler.missing_fragments(2), (FragmentNumberSet{2, 4, {0x90000000}}));

  // 70 of 300 received (1..64 and 66..71): base 65, and 72 onward.
  assembler.insert(frag(3, 1, 64, 1, 300));
  assembler.insert(frag(3, 66, 6, 1, 300));
  const FragmentNumberSet missing = assembler.missing_fragments(3);
  EXPECT_EQ(missing.bitmap_base, 65u);
  EXPECT_EQ(missing.num_bits, 236u);  // 65 and 72..300
  // Bit 0 (fragment 65) is set, bits 1 to 6 (66 to 71) are clear and bits 7 to 31 (72 to 96) are
  // set: 0x80000000 | 0x01FFFFFF.
  EXPECT_EQ(missing.bitmap[0], 0x81FFFFFFu);
}

TEST(FragmentAssembler, MemoryFollowsWhatArrivedNotWhatWasDeclared) {
  FragmentAssembler assembler({64, 0xFFFFFFFFFFFFFFFF, 0xFFFF});
  // The last fragment of a declared 4 GiB sample: one page and a bitmap up
  // to it, not 4 GiB.
  const std::uint32_t size = 0xFFFFFFFF;
  const std::uint16_t fs = 16384;
  // last = ceil(4294967295 / 16384) = 262144, and that fragment holds 4294967295 − 262143 × 16384
  // = 16383 octets.
  const auto last = static_cast<std::uint32_t>((std::uint64_t{size} + fs - 1) / fs);
  EXPECT_EQ(assembler.insert(frag(1, last, 1, fs, size, size - std::uint64_t{last - 1} * fs)), std::nullopt);
  ASSERT_NE(assembler.buffer(1), nullptr);
  // One page plus a bitmap reaching fragment 262144 (4096 words, 32 KiB) stays under 64 KiB.
  EXPECT_LT(assembler.buffer(1)->allocated_bytes(), 64u * 1024u);
}

TEST(FragmentAssembler, FloodOverManySequenceNumbersStaysWithinCaps) {
  FragmentAssembler assembler({8, 1048576, 0xFFFF});
  // The loop stops at INT64_MAX − 1 so its variable never overflows; each insert declares a 1 MiB
  // sample but sends one octet.
  for (SequenceNumber sn = INT64_MAX - 3000; sn < INT64_MAX; ++sn) assembler.insert(frag(sn, 1, 1, 1, 1048576, 1));
  EXPECT_EQ(assembler.incomplete_sns().size(), 8u);
  EXPECT_EQ(assembler.incomplete_sns().back(), INT64_MAX - 1);
  // Each new sample past the eighth evicts the lowest pending one, so the eight highest remain and
  // 3000 − 8 drops are counted.
  EXPECT_EQ(assembler.dropped(), 3000u - 8u);
  std::size_t held = 0;
  for (SequenceNumber sn : assembler.incomplete_sns()) held += assembler.buffer(sn)->allocated_bytes();
  // Each kept sample holds room for what arrived, well under its declared 1 MiB.
  EXPECT_LT(held, 8u * 2 * FragmentBuffer::kPageBytes);
}

TEST(FragmentAssembler, ByteBudgetMakesHigherSamplesGiveWayAndCountsRefusals) {
  // Room for three 16 KiB pages (with their bitmaps, a word each): 64 KiB
  // samples cut in 1 KiB fragments take a page per 16 fragments.
  constexpr std::size_t kPage = FragmentBuffer::kPageBytes;
  // A buffer for one fragment holds one page and one bitmap word.
  constexpr std::size_t kHeld = kPage + sizeof(std::uint64_t);
  FragmentAssembler assembler(AssemblerCaps{64, 1048576, 0xFFFF, 3 * kHeld});
  // The counter is shared across assemblers, so only its change is checked.
  const auto& over_budget = *trellic_rtps::metrics::counters().fragments_over_budget;
  const std::uint64_t counted_before = over_budget.get();

  EXPECT_EQ(assembler.insert(frag(10, 1, 1, 1024, 65536)), std::nullopt);
  EXPECT_EQ(assembler.insert(frag(20, 1, 1, 1024, 65536)), std::nullopt);
  EXPECT_EQ(assembler.insert(frag(30, 1, 1, 1024, 65536)), std::nullopt);
  EXPECT_EQ(assembler.buffered_bytes(), 3 * kHeld);
  // Nothing above 40 can make way: refused and counted.
  EXPECT_EQ(assembler.insert(frag(40, 1, 1, 1024, 65536)), std::nullopt);
  EXPECT_EQ(assembler.last_drop(), DropReason::OverBudget);
  EXPECT_EQ(over_budget.get(), counted_before + 1);
  EXPECT_EQ(assembler.buffered_bytes(), 3 * kHeld);
  // A lower sample takes the place of the highest ones (40, still empty, then 30).
  EXPECT_EQ(assembler.insert(frag(5, 1, 1, 1024, 65536)), std::nullopt);
  EXPECT_EQ(assembler.last_drop(), DropReason::Evicted);
  EXPECT_EQ(assembler.incomplete_sns(), (std::vector<SequenceNumber>{5, 10, 20}));
  EXPECT_EQ(assembler.buffered_bytes(), 3 * kHeld);

  // A fragment inside a page already held costs nothing, even without room.
  EXPECT_EQ(assembler.insert(frag(10, 2, 1, 1024, 65536), 0), std::nullopt);
  EXPECT_EQ(assembler.buffer(10)->received_count(), 2u);
  // Room granted by the caller (a budget shared with other assemblers) binds too.
  FragmentAssembler shared(kCaps);
  // The caller's room must cover the whole growth: kHeld − 1 is refused, while exactly kHeld is
  // accepted.
  EXPECT_EQ(shared.insert(frag(1, 1, 1, 1024, 65536), kHeld - 1), std::nullopt);
  EXPECT_EQ(shared.last_drop(), DropReason::OverBudget);
  EXPECT_EQ(shared.insert(frag(1, 1, 1, 1024, 65536), kHeld), std::nullopt);
  EXPECT_EQ(shared.buffered_bytes(), kHeld);

  // Completing and discarding give the octets back.
  std::optional<CompletedSample> done;
  // Fragments 2 to 64 complete the 64 KiB sample, whose octets then leave buffered_bytes.
  for (std::uint32_t f = 2; f <= 64; ++f) done = shared.insert(frag(1, f, 1, 1024, 65536));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->bytes, sample_bytes(1, 65536));
  EXPECT_EQ(shared.buffered_bytes(), 0u);
  assembler.discard(10);
  // Discarding 10 and then the range 0 to 100 removes every pending sample, 5 and 20 included, and
  // brings buffered_bytes back to 0.
  assembler.discard_range(0, 100);
  EXPECT_EQ(assembler.buffered_bytes(), 0u);
}
