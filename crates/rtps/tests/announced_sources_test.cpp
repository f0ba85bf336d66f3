#include "trellic/rtps/address_rule/announced_sources.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

using trellic_rtps::announced_sources::AnnouncedSources;
using trellic_rtps::participant_sources::ParticipantSources;
using trellic_rtps::wire_types::Locator;

Locator v4(std::array<std::uint8_t, 4> ip, std::uint32_t port = 7410) { return Locator::udp_v4(ip, port); }

const Locator kOwn = v4({127, 0, 0, 1});
const Locator kStranger = v4({127, 0, 0, 3}, 50000);

// Proxies of one participant's endpoints share its record: a proxy made
// after the participant was heard from its own address refuses a stranger
// from its first datagram on, as the older ones do. A participant never
// heard from its own (a multi-homed host whose route picks another
// interface) is taken from any address, by old and new proxies alike.
TEST(AnnouncedSources, ANewProxyOfAParticipantHeardFromItsOwnAdmitsNoStranger) {
  for (const bool heard : {true, false}) {
    SCOPED_TRACE(heard ? "heard from its own" : "heard only from other addresses");
    const auto participant = std::make_shared<ParticipantSources>(std::vector<Locator>{kOwn});
    AnnouncedSources first_writer(participant);
    EXPECT_TRUE(first_writer.admits(heard ? v4({127, 0, 0, 1}, 40000) : v4({10, 1, 1, 1})));
    const AnnouncedSources later_writer(participant);  // matched afterwards
    EXPECT_EQ(later_writer.would_admit(kStranger), !heard);
    EXPECT_EQ(AnnouncedSources(participant).admits(kStranger), !heard);
    EXPECT_TRUE(later_writer.would_admit(v4({127, 0, 0, 1}, 1)));
  }
}

// An endpoint's own addresses (of its publication, where acknowledgements
// go) speak for it and show its participant heard from its own, but stay
// the endpoint's: another endpoint of the participant does not take them.
TEST(AnnouncedSources, AnEndpointsOwnAddressesSpeakForItAlone) {
  const auto participant = std::make_shared<ParticipantSources>(std::vector<Locator>{kOwn});
  AnnouncedSources writer(participant);
  AnnouncedSources other_writer(participant);
  const Locator endpoint_only = v4({127, 0, 0, 2}, 7500);
  writer.announce(endpoint_only);
  EXPECT_TRUE(writer.announced(endpoint_only));
  EXPECT_FALSE(other_writer.announced(endpoint_only));
  EXPECT_TRUE(writer.admits(v4({127, 0, 0, 2}, 1)));
  EXPECT_TRUE(other_writer.heard_from_announced());
  EXPECT_FALSE(other_writer.admits(v4({127, 0, 0, 2}, 1)));
  EXPECT_FALSE(participant->announced(endpoint_only));
}

// A proxy that matching did not fill has a record of its own: every address
// speaks for it until it announces one and is heard from it; a datagram of
// no known address always does, and one from 0.0.0.0 never.
TEST(AnnouncedSources, AProxyWithARecordOfItsOwnJudgesAsAnyParticipant) {
  AnnouncedSources unfilled;
  EXPECT_TRUE(unfilled.admits(kStranger));
  unfilled.announce(kOwn);
  EXPECT_TRUE(unfilled.admits(kStranger));
  EXPECT_TRUE(unfilled.admits(kOwn));
  EXPECT_FALSE(unfilled.admits(kStranger));
  EXPECT_TRUE(unfilled.admits(std::nullopt));
  EXPECT_FALSE(AnnouncedSources().admits(v4({0, 0, 0, 0}, 0)));
  EXPECT_FALSE(AnnouncedSources(std::shared_ptr<ParticipantSources>{}).would_admit(v4({224, 0, 0, 1})));
}

}  // namespace
