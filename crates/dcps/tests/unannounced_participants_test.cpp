#include "runtime/unannounced_participants.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;
using trellic_dcps::runtime::GuidPrefix;
using trellic_dcps::runtime::kMaxUnannouncedParticipants;
using trellic_dcps::runtime::kUnannouncedParticipantAge;
using trellic_dcps::runtime::RuntimeTime;
using trellic_dcps::runtime::UnannouncedParticipants;

GuidPrefix prefix(std::size_t n) {
  GuidPrefix p;
  p.bytes[0] = 0x01;
  p.bytes[10] = static_cast<std::uint8_t>(n >> 8);
  p.bytes[11] = static_cast<std::uint8_t>(n);
  return p;
}

RuntimeTime at(std::chrono::milliseconds since_start) { return RuntimeTime(since_start); }

// Each entry ages out kUnannouncedParticipantAge after it was first heard:
// traffic that it keeps sending does not keep it in.
TEST(UnannouncedParticipants, EntriesAgeOutFromWhenFirstHeardAndRepeatsAddNothing) {
  UnannouncedParticipants set;
  set.heard(prefix(1), at(0ms));
  set.heard(prefix(2), at(500ms));
  set.heard(prefix(1), at(1500ms));
  EXPECT_EQ(set.current(at(1900ms)), (std::vector<GuidPrefix>{prefix(1), prefix(2)}));
  EXPECT_EQ(set.current(at(0ms) + kUnannouncedParticipantAge), (std::vector<GuidPrefix>{prefix(2)}));
  EXPECT_EQ(set.current(at(500ms) + kUnannouncedParticipantAge), std::vector<GuidPrefix>{});
  // Heard again once aged out, it is noted afresh.
  set.heard(prefix(1), at(3000ms));
  EXPECT_EQ(set.current(at(3000ms)), std::vector<GuidPrefix>{prefix(1)});
}

// A participant that announced itself leaves the set; the others stay.
TEST(UnannouncedParticipants, ForgottenParticipantsLeaveIt) {
  UnannouncedParticipants set;
  set.heard(prefix(1), at(0ms));
  set.heard(prefix(2), at(0ms));
  set.forget(prefix(1));
  set.forget(prefix(9));
  EXPECT_EQ(set.current(at(10ms)), std::vector<GuidPrefix>{prefix(2)});
}

// Strangers beyond the bound are not noted while the set is full; room
// comes as entries age out.
TEST(UnannouncedParticipants, HoldsAtMostTheBoundAndMakesRoomAsEntriesAgeOut) {
  UnannouncedParticipants set;
  for (std::size_t i = 0; i < kMaxUnannouncedParticipants + 10; ++i) {
    set.heard(prefix(i), at(std::chrono::milliseconds(i)));
  }
  const auto held = set.current(at(100ms));
  ASSERT_EQ(held.size(), kMaxUnannouncedParticipants);
  EXPECT_EQ(held.back(), prefix(kMaxUnannouncedParticipants - 1));
  // The first entry has aged out: one new participant finds room.
  set.heard(prefix(1000), at(0ms) + kUnannouncedParticipantAge);
  set.heard(prefix(1001), at(0ms) + kUnannouncedParticipantAge);
  const auto later = set.current(at(0ms) + kUnannouncedParticipantAge);
  ASSERT_EQ(later.size(), kMaxUnannouncedParticipants);
  EXPECT_EQ(later.front(), prefix(1));
  EXPECT_EQ(later.back(), prefix(1000));
}

}  // namespace
