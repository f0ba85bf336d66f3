#include "runtime/unannounced_participants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "trellic/rtps/address_rule/host_addresses.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_dcps::runtime::GuidPrefix;
using trellic_dcps::runtime::Ipv4Word;
using trellic_dcps::runtime::kMaxUnannouncedParticipants;
using trellic_dcps::runtime::kMaxUnannouncedPerAddress;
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

Ipv4Word address(std::array<std::uint8_t, 4> octets) { return trellic_rtps::source_address::word_of(octets); }

// Addresses of other hosts, each its own.
Ipv4Word host(std::size_t n) {
  return address({10, 20, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

const Ipv4Word kNeighbour = address({10, 9, 0, 2});

// Each entry ages out kUnannouncedParticipantAge after it was first heard:
// traffic that it keeps sending does not keep it in.
TEST(UnannouncedParticipants, EntriesAgeOutFromWhenFirstHeardAndRepeatsAddNothing) {
  UnannouncedParticipants set;
  set.heard(prefix(1), kNeighbour, at(0ms));
  set.heard(prefix(2), kNeighbour, at(500ms));
  set.heard(prefix(1), kNeighbour, at(1500ms));
  EXPECT_EQ(set.current(at(1900ms)), (std::vector<GuidPrefix>{prefix(1), prefix(2)}));
  EXPECT_EQ(set.current(at(0ms) + kUnannouncedParticipantAge), (std::vector<GuidPrefix>{prefix(2)}));
  EXPECT_EQ(set.current(at(500ms) + kUnannouncedParticipantAge), std::vector<GuidPrefix>{});
  // Heard again once aged out, it is noted afresh.
  set.heard(prefix(1), kNeighbour, at(3000ms));
  EXPECT_EQ(set.current(at(3000ms)), std::vector<GuidPrefix>{prefix(1)});
}

// A participant that announced itself leaves the set; the others stay.
TEST(UnannouncedParticipants, ForgottenParticipantsLeaveIt) {
  UnannouncedParticipants set;
  set.heard(prefix(1), kNeighbour, at(0ms));
  set.heard(prefix(2), std::nullopt, at(0ms));
  set.forget(prefix(1));
  set.forget(prefix(9));
  EXPECT_EQ(set.current(at(10ms)), std::vector<GuidPrefix>{prefix(2)});
}

// Strangers beyond the bound are not noted while the set is full; room
// comes as entries age out.
TEST(UnannouncedParticipants, HoldsAtMostTheBoundAndMakesRoomAsEntriesAgeOut) {
  UnannouncedParticipants set;
  for (std::size_t i = 0; i < kMaxUnannouncedParticipants + 10; ++i) {
    set.heard(prefix(i), host(i), at(std::chrono::milliseconds(i)));
  }
  const auto held = set.current(at(100ms));
  ASSERT_EQ(held.size(), kMaxUnannouncedParticipants);
  EXPECT_EQ(held.back(), prefix(kMaxUnannouncedParticipants - 1));
  // The first entry has aged out: one new participant finds room.
  set.heard(prefix(1000), host(1000), at(0ms) + kUnannouncedParticipantAge);
  set.heard(prefix(1001), host(1001), at(0ms) + kUnannouncedParticipantAge);
  const auto later = set.current(at(0ms) + kUnannouncedParticipantAge);
  ASSERT_EQ(later.size(), kMaxUnannouncedParticipants);
  EXPECT_EQ(later.front(), prefix(1));
  EXPECT_EQ(later.back(), prefix(1000));
}

// A stranger on another host that invents a prefix for every datagram
// fills only its address's share: a real newcomer on the same link is
// noted beside it, as it would be in a quiet network. Participants of this
// host (many may start at once) are bounded by the set alone.
TEST(UnannouncedParticipants, AStrangerFloodingFreshPrefixesFromOneAddressLeavesRoomForRealNewcomers) {
  struct Case {
    const char* name;
    std::optional<Ipv4Word> flooding_from;
  };
  const Case cases[] = {
      {"from another host", address({10, 9, 0, 66})},
      {"from an address the receive path does not know", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnannouncedParticipants set;
    for (std::size_t i = 0; i < 100'000; ++i) {
      set.heard(prefix(i % 60'000), c.flooding_from, at(std::chrono::milliseconds(i / 100)));
      // The real newcomer's first datagram comes in the middle of the flood.
      if (i == 50'000) set.heard(prefix(60'001), kNeighbour, at(500ms));
    }
    const auto held = set.current(at(1000ms));
    EXPECT_EQ(held.size(), kMaxUnannouncedPerAddress + 1);
    EXPECT_NE(std::find(held.begin(), held.end(), prefix(60'001)), held.end());
  }

  const std::vector<std::array<std::uint8_t, 4>> host_addresses{{127, 0, 0, 1}, {10, 9, 0, 1}};
  trellic_rtps::host_addresses::set_host_addresses(host_addresses);
  UnannouncedParticipants set;
  constexpr std::size_t kStartingHere = 3 * kMaxUnannouncedPerAddress;
  for (std::size_t i = 0; i < kStartingHere; ++i) set.heard(prefix(i), address({10, 9, 0, 1}), at(0ms));
  EXPECT_EQ(set.current(at(10ms)).size(), kStartingHere);
  trellic_rtps::host_addresses::set_host_addresses({});
}

}  // namespace
