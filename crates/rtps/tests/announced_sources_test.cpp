#include "trellic/rtps/endpoints/announced_sources.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace {

using trellic_rtps::announced_sources::AnnouncedSources;
using trellic_rtps::wire_types::Locator;

Locator v4(std::array<std::uint8_t, 4> ip, std::uint32_t port) { return Locator::udp_v4(ip, port); }

Locator v6(std::array<std::uint8_t, 16> address, std::uint32_t port) {
  Locator locator;
  locator.kind = 2;
  locator.port = port;
  locator.address = address;
  return locator;
}

Locator mapped_v6(std::array<std::uint8_t, 4> ip, std::uint32_t port) {
  return v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, ip[0], ip[1], ip[2], ip[3]}, port);
}

TEST(AnnouncedSources, AnAnnouncedAddressAtAnyPortOrInMappedFormIsTheParticipantsOwn) {
  const std::vector<Locator> announced{v4({127, 0, 0, 1}, 7410), mapped_v6({10, 1, 2, 3}, 7411)};
  const AnnouncedSources sources{announced};
  struct Case {
    Locator from;
    bool own;
  };
  const std::vector<Case> cases{
      {v4({127, 0, 0, 1}, 7410), true},   // the locator itself
      {v4({127, 0, 0, 1}, 40000), true},  // another socket of the same host
      {mapped_v6({127, 0, 0, 1}, 1), true},
      {v4({10, 1, 2, 3}, 5), true},  // announced in mapped form, heard as IPv4
      {v4({127, 0, 0, 3}, 7410), false},
      {v6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1}, 7410), false},  // not a mapped address
  };
  for (const auto& c : cases) EXPECT_EQ(sources.announced(c.from), c.own) << c.from.port;
}

TEST(AnnouncedSources, ANewAddressIsAdmittedOnlyUntilTheParticipantIsHeardFromItsOwn) {
  AnnouncedSources sources{std::vector<Locator>{v4({127, 0, 0, 1}, 7410)}};
  const Locator own = v4({127, 0, 0, 1}, 50000);
  const Locator other = v4({127, 0, 0, 3}, 50000);
  // A multi-homed host whose route picks another interface: never heard from
  // what it announced, so every address speaks for it.
  EXPECT_TRUE(sources.admits(other));
  EXPECT_TRUE(sources.admits(other));
  EXPECT_FALSE(sources.heard_from_announced());
  EXPECT_TRUE(sources.admits(own));
  EXPECT_TRUE(sources.heard_from_announced());
  EXPECT_FALSE(sources.would_admit(other));
  EXPECT_FALSE(sources.admits(other));
  EXPECT_TRUE(sources.admits(own));
  EXPECT_TRUE(sources.admits(std::nullopt));  // a path that does not know the address
  // Multicast on a loopback-only host arrives from 0.0.0.0: no address at all.
  EXPECT_TRUE(sources.admits(v4({0, 0, 0, 0}, 50000)));
  EXPECT_TRUE(sources.would_admit(v4({0, 0, 0, 0}, 50000)));
}

TEST(AnnouncedSources, NothingUsableAnnouncedAdmitsEveryAddress) {
  const std::vector<Locator> unusable{v4({0, 0, 0, 0}, 7410), v4({239, 255, 0, 1}, 7400),
                                      v6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 7410)};
  AnnouncedSources sources{unusable};
  EXPECT_TRUE(sources.empty());
  EXPECT_TRUE(sources.admits(v4({127, 0, 0, 3}, 1)));
}

TEST(AnnouncedSources, KeepsABoundedSetAndMergesWhatWasHeard) {
  std::vector<Locator> many;
  for (std::uint8_t i = 1; i <= 40; ++i) many.push_back(v4({10, 0, 0, i}, 7410));
  many.push_back(v4({10, 0, 0, 1}, 7411));  // a duplicate address
  AnnouncedSources sources{many};
  EXPECT_TRUE(sources.announced(v4({10, 0, 0, AnnouncedSources::kMaxAddresses}, 1)));
  EXPECT_FALSE(sources.announced(v4({10, 0, 0, AnnouncedSources::kMaxAddresses + 1}, 1)));

  AnnouncedSources heard{std::vector<Locator>{v4({127, 0, 0, 1}, 7410)}};
  ASSERT_TRUE(heard.admits(v4({127, 0, 0, 1}, 1)));
  AnnouncedSources participant{std::vector<Locator>{v4({192, 168, 1, 2}, 7410)}};
  participant.merge(heard);
  EXPECT_TRUE(participant.heard_from_announced());
  EXPECT_TRUE(participant.admits(v4({127, 0, 0, 1}, 9)));
  EXPECT_TRUE(participant.admits(v4({192, 168, 1, 2}, 9)));
  EXPECT_FALSE(participant.admits(v4({127, 0, 0, 3}, 9)));
}

}  // namespace
