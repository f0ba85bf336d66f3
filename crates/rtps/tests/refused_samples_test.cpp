// The samples refused as from an unknown writer, kept by writer and number
// until their writer repairs them: what counts as repaired, as counted by
// another cause, as a late copy of a writer that left, and the bounds that
// keep a flood of writers or scattered numbers from growing it.
#include "trellic/rtps/endpoints/refused_samples.hpp"

#include <gtest/gtest.h>

namespace {

namespace refused_samples = trellic_rtps::refused_samples;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;

Guid writer(std::uint16_t n) {
  return {GuidPrefix{{0x01, 0x02, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0, 0, 0, 0, 0, 0,
                      0, 1}},
          {{0, 0, 2}, EntityKind::UserWriterWithKey}};
}

class RefusedSamples : public ::testing::Test {
 protected:
  void SetUp() override { refused_samples::forget_all(); }
  void TearDown() override { refused_samples::forget_all(); }
};

TEST_F(RefusedSamples, DeliveredNumbersAreRepairedCountedOnesResolvedTheRestUnrepaired) {
  for (std::int64_t sn = 1; sn <= 10; ++sn) refused_samples::note_refused(writer(1), sn, true);
  refused_samples::note_refused(writer(1), 3, true);  // refused twice: one sample
  for (std::int64_t sn = 1; sn <= 4; ++sn) refused_samples::note_refused(writer(2), sn, false);
  for (std::int64_t sn = 1; sn <= 4; ++sn) refused_samples::note_delivered(writer(1), sn);
  refused_samples::note_counted_lost(writer(1), 5, 7);   // lost under another cause
  refused_samples::note_delivered(writer(3), 1);         // never refused
  const auto outstanding = refused_samples::outstanding();
  EXPECT_EQ(outstanding.repaired, 4u);
  EXPECT_EQ(outstanding.unrepaired, 3u);  // 8..10
  EXPECT_EQ(outstanding.unproven, 4u);
  ASSERT_EQ(outstanding.writers.size(), 1u);
  EXPECT_EQ(outstanding.writers[0], std::make_pair(writer(1), std::uint64_t{3}));
}

// A publisher that starts (or restarts) before we learn its participant
// sends samples no writer of ours knows yet: unproven. Once a reader matches
// the writer, those that came from an address of its own were offered and
// count as unrepaired unless it repairs them; those from another address
// stay unproven (a stranger's claim makes no loss).
TEST_F(RefusedSamples, AWritersUnprovenNumbersFromItsOwnAddressAreOfferedOnceItIsKnown) {
  using trellic_rtps::wire_types::Locator;
  const Locator own = Locator::udp_v4({127, 0, 0, 1}, 7411);
  const Locator other = Locator::udp_v4({10, 9, 0, 7}, 7411);
  const auto is_own = [&](const std::optional<Locator>& from) { return from && from->address == own.address; };
  for (std::int64_t sn = 1; sn <= 5; ++sn) refused_samples::note_refused(writer(1), sn, false, own);
  for (std::int64_t sn = 1; sn <= 3; ++sn) refused_samples::note_refused(writer(2), sn, false, other);
  refused_samples::note_writer_known(writer(1), is_own);
  refused_samples::note_writer_known(writer(2), is_own);
  refused_samples::note_delivered(writer(1), 5);  // repaired after the match
  const auto outstanding = refused_samples::outstanding();
  EXPECT_EQ(outstanding.unrepaired, 4u);
  EXPECT_EQ(outstanding.repaired, 1u);
  EXPECT_EQ(outstanding.unproven, 3u);
}

// A copy of what a writer delivered, arriving after it left, is no loss; a
// number past what it showed still is.
TEST_F(RefusedSamples, LateCopiesOfAWriterThatLeftAreNoLoss) {
  refused_samples::note_left(writer(1), 50);
  refused_samples::note_refused(writer(1), 50, true);
  refused_samples::note_refused(writer(1), 51, true);
  EXPECT_EQ(refused_samples::outstanding().unrepaired, 1u);
}

// Past its bounds the ledger keeps nothing more but counts each further
// refusal as never repaired: the loss is not forgotten, the memory stays put.
TEST_F(RefusedSamples, WritersAndScatteredNumbersPastTheBoundsCountAsUnrepaired) {
  for (std::uint16_t n = 0; n < refused_samples::kMaxWriters + 10; ++n) refused_samples::note_refused(writer(n), 1, true);
  auto outstanding = refused_samples::outstanding();
  EXPECT_EQ(outstanding.unrepaired, refused_samples::kMaxWriters + 10);
  EXPECT_EQ(outstanding.writers.size(), refused_samples::kMaxWriters);
  // A delivery of a writer that did not fit resolves nothing: it was counted.
  refused_samples::note_delivered(writer(refused_samples::kMaxWriters + 1), 1);
  EXPECT_EQ(refused_samples::outstanding().unrepaired, refused_samples::kMaxWriters + 10);

  refused_samples::forget_all();
  // Unproven writers past the bound take no room from a proven one.
  for (std::uint16_t n = 0; n < refused_samples::kMaxWriters + 10; ++n) refused_samples::note_refused(writer(n), 1, false);
  refused_samples::note_refused(writer(1000), 1, true);
  refused_samples::note_delivered(writer(1000), 1);
  outstanding = refused_samples::outstanding();
  EXPECT_EQ(outstanding.unrepaired, 0u);
  EXPECT_EQ(outstanding.repaired, 1u);
  EXPECT_EQ(outstanding.unproven, refused_samples::kMaxWriters + 10);

  refused_samples::forget_all();
  // Every other number: one run each, up to the bound.
  for (std::size_t i = 0; i < refused_samples::kMaxRunsPerWriter + 5; ++i) {
    refused_samples::note_refused(writer(1), static_cast<std::int64_t>(2 * i + 1), true);
  }
  // Numbers that join a kept run are still kept.
  refused_samples::note_refused(writer(1), 2, true);
  outstanding = refused_samples::outstanding();
  EXPECT_EQ(outstanding.unrepaired, refused_samples::kMaxRunsPerWriter + 5 + 1);
  for (std::int64_t sn = 1; sn <= 3; ++sn) refused_samples::note_delivered(writer(1), sn);
  EXPECT_EQ(refused_samples::outstanding().repaired, 3u);
}

}  // namespace
