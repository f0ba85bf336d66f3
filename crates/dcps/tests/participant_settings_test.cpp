// The participant's settings and what it derives from them: the domain port,
// the announced lease and participant data, the liveliness period, entity
// keys and the conversion of wire durations.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "runtime/domain_port.hpp"
#include "slots/entity_key.hpp"
#include "runtime/local_participant_data.hpp"
#include "trellic/dcps/runtime/runtime_config.hpp"
#include "slots/wire_duration.hpp"

namespace {

using namespace trellic_dcps::runtime;
using trellic_rtps::duration::Duration;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;

TEST(RuntimeConfig, DefaultsAreTheDocumentedOnes) {
  const RuntimeConfig config;
  EXPECT_TRUE(config.user_data.empty());
  EXPECT_EQ(config.data_representations, (std::vector<std::int16_t>{0, 2}));
  EXPECT_FALSE(config.recv_cpu_affinity || config.tick_cpu_affinity);
  EXPECT_FALSE(config.recv_fifo_priority || config.tick_fifo_priority);
  EXPECT_EQ(config.tick_period, (ConfigDuration{0, 5'000'000}));
  EXPECT_EQ(config.spdp_period, (ConfigDuration{5, 0}));
  // A zero liveliness period stands for unset; effective_wlp_period then derives one from
  // lease_duration, as the next test shows.
  EXPECT_EQ(config.wlp_period, (ConfigDuration{0, 0}));
  EXPECT_EQ(config.lease_duration, (ConfigDuration{20, 0}));
  ASSERT_NE(config.event_sink, nullptr);
  EXPECT_EQ(config.spdp_multicast_group, (Ipv4Address{239, 255, 0, 1}));
  EXPECT_EQ(config.interface_addr, (Ipv4Address{0, 0, 0, 0}));
  EXPECT_FALSE(config.security_enabled);
  EXPECT_TRUE(config.negotiate_representations);
}

// The derived period is the lease in nanoseconds divided by three and truncated. For example, 20 s
// is 20,000,000,000 ns, a third is 6,666,666,666 ns, stored as {6, 666'666'666}, and 4.999999999 s
// gives 1,666,666,666 ns. A zero lease yields zero, and an explicit period such as {2, 5} is
// returned as it is, whatever the lease.
TEST(RuntimeConfig, LivelinessPeriodIsAThirdOfTheLeaseUnlessSet) {
  struct Case {
    ConfigDuration wlp_period;
    ConfigDuration lease;
    ConfigDuration expected;
  };
  const Case cases[] = {
      {{0, 0}, {100, 0}, {33, 333'333'333}},
      {{0, 0}, {20, 0}, {6, 666'666'666}},  // the default lease
      {{0, 0}, {1, 0}, {0, 333'333'333}},
      {{0, 0}, {4, 999'999'999}, {1, 666'666'666}},
      {{0, 0}, {0, 0}, {0, 0}},  // no automatic pulses
      {{2, 5}, {100, 0}, {2, 5}},
  };
  for (const Case& c : cases) {
    RuntimeConfig config;
    config.wlp_period = c.wlp_period;
    config.lease_duration = c.lease;
    EXPECT_EQ(effective_wlp_period(config), c.expected) << c.lease.seconds << "s " << c.lease.nanos << "ns";
  }
}

// to_chrono multiplies seconds by 10^9 and adds the nanoseconds, so {5, 7} is 5,000,000,007 ns.
// 2^40 s is about 1.1 × 10^21 ns, past the signed 64-bit limit near 9.2 × 10^18, so the result
// clamps to nanoseconds::max instead of wrapping.
TEST(RuntimeConfig, DurationsSaturateWhenConvertedToNanoseconds) {
  EXPECT_EQ((ConfigDuration{5, 7}).to_chrono(), std::chrono::nanoseconds(5'000'000'007));
  EXPECT_EQ((ConfigDuration{1ULL << 40, 0}).to_chrono(), std::chrono::nanoseconds::max());
  EXPECT_EQ((ConfigDuration{std::numeric_limits<std::uint64_t>::max(), 999'999'999}).to_chrono(),
            std::chrono::nanoseconds::max());
}

// The port is 7400 plus 250 per domain: domain 1 gives 7650, 232 gives 7400 + 58,000 = 65,400, and
// 233 would pass 65,535. Refused ids return a BadParameter error with a fixed text rather than a
// port computed modulo 2^32.
TEST(DomainPort, MapsDomainsUpTo232AndRefusesTheRestWithoutWrapping) {
  EXPECT_EQ(domain_port(0), 7400);
  EXPECT_EQ(domain_port(1), 7650);
  EXPECT_EQ(domain_port(232), 65400);
  // 233 would give 65650; the largest id would wrap to a small port in 32 bits.
  for (const std::uint32_t refused : {233u, 262'114'144u, std::numeric_limits<std::uint32_t>::max()}) {
    const auto port = domain_port(refused);
    ASSERT_FALSE(port.has_value()) << refused;
    EXPECT_EQ(port.error().kind, trellic_dcps::dcps_error::DcpsErrorKind::BadParameter);
    EXPECT_EQ(port.error().text, "domain_id too large for SPDP port mapping");
  }
}

// Nanoseconds become a fraction of 2^32 per second, floored: 500,000,000 ns is half a second,
// 0x80000000, and 1 ns becomes 4. Seconds above the signed 32-bit maximum are announced as
// 0x7FFFFFFF with a zero fraction.
TEST(LocalParticipantData, AnnouncesLeaseSecondsAndFractionSaturated) {
  struct Case {
    ConfigDuration lease;
    Duration announced;
  };
  const Case cases[] = {
      {{100, 0}, {100, 0}},
      {{0, 500'000'000}, {0, 0x80000000}},
      {{1, 1}, {1, 4}},  // floor(2^32 / 10^9) = 4
      {{1ULL << 40, 0}, {0x7FFFFFFF, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(announced_lease(c.lease), c.announced) << c.lease.seconds;
}

TEST(LocalParticipantData, CarriesIdentityLocatorsAndTheFixedMulticastGroup) {
  const GuidPrefix prefix{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  const AnnouncedLocators locators{Locator::udp_v4({127, 0, 0, 1}, 40001), Locator::udp_v4({127, 0, 0, 1}, 40002)};
  RuntimeConfig config;
  config.user_data = {0xAB, 0xCD};
  // The joined group does not change what is announced.
  config.spdp_multicast_group = {239, 255, 0, 9};

  // 7 is the domain id and 9150 is the port of the metatraffic multicast locator, as the checks
  // below show.
  const auto data = local_participant_data(prefix, 7, 9150, locators, config);
  EXPECT_EQ(data.guid.prefix, prefix);
  EXPECT_EQ(data.guid.entity_id, trellic_rtps::wire_types::kEntityIdParticipant);
  EXPECT_EQ(data.protocol_version.major, 2);
  EXPECT_EQ(data.protocol_version.minor, 5);
  EXPECT_EQ(data.vendor_id, (trellic_rtps::wire_types::VendorId{0x01, 0xF0}));
  EXPECT_EQ(data.default_unicast_locator, locators.default_unicast);
  EXPECT_EQ(data.metatraffic_unicast_locator, locators.metatraffic_unicast);
  EXPECT_FALSE(data.default_multicast_locator.has_value());
  EXPECT_EQ(data.metatraffic_multicast_locator, Locator::udp_v4({239, 255, 0, 1}, 9150));
  EXPECT_EQ(data.domain_id, 7u);
  EXPECT_EQ(data.builtin_endpoint_set, 0x00003C3Fu);
  EXPECT_EQ(data.lease_duration, (Duration{20, 0}));
  EXPECT_EQ(data.user_data, config.user_data);
  EXPECT_TRUE(data.to_pl_cdr_le().has_value());

  config.security_enabled = true;
  EXPECT_EQ(local_participant_data(prefix, 7, 9150, locators, config).builtin_endpoint_set, 0x0FFF3C3Fu);
}

// The fraction converts back as fraction × 10^9 / 2^32, floored. 0x80000000 gives 500,000,000 ns,
// and 0x19999999, just under a tenth, gives 99,999,999 ns, so {2, 0x19999999} is 2,099,999,999.
// Zero and infinite both return 0, meaning no duration, and negative seconds count as zero while
// the fraction is kept.
TEST(WireDuration, InfiniteAndZeroBothMeanNone) {
  struct Case {
    Duration wire;
    std::uint64_t ns;
  };
  const Case cases[] = {
      {trellic_rtps::duration::kInfinite, 0},
      {{0, 0}, 0},
      {{1, 0}, 1'000'000'000},
      {{0, 0x80000000}, 500'000'000},
      {{2, 0x19999999}, 2'099'999'999},
      {{-5, 0x80000000}, 500'000'000},  // negative seconds count as 0
      {{0x7FFFFFFF, 0}, 0x7FFFFFFFULL * 1'000'000'000},
  };
  for (const Case& c : cases) EXPECT_EQ(wire_duration_to_ns(c.wire), c.ns) << c.wire.seconds << "/" << c.wire.fraction;
}

// The counter fills the three key octets high byte first, so 258 is 0x000102 and the key is {0, 1,
// 2}. The kind argument is copied unchanged, as the reader case shows.
TEST(EntityKey, TakesTheLow24BitsMostSignificantFirst) {
  struct Case {
    std::uint32_t counter;
    EntityId id;
  };
  const Case cases[] = {
      {1, {{0, 0, 1}, EntityKind::UserWriterWithKey}},
      {258, {{0, 1, 2}, EntityKind::UserWriterWithKey}},
      {0x00ABCDEF, {{0xAB, 0xCD, 0xEF}, EntityKind::UserWriterWithKey}},
  };
  for (const Case& c : cases) EXPECT_EQ(local_entity_id(c.counter, EntityKind::UserWriterWithKey), c.id) << c.counter;
  EXPECT_EQ(local_entity_id(2, EntityKind::UserReaderWithKey), (EntityId{{0, 0, 2}, EntityKind::UserReaderWithKey}));
}

}  // namespace
