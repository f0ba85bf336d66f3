/*
 * Tests the basic RTPS wire types. It covers how entity-kind octets are mapped, how GUIDs are
 * built and ordered, and how a 64-bit sequence number splits into a signed high half and an
 * unsigned low half. It also checks the RTPS header's fixed octets, locator encoding and which
 * locator kinds are accepted.
 */
#include "trellic/rtps/wire/wire_types.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace trellic_rtps::wire_types;

TEST(WireTypes, KindRuleAndDebugTexts) {
  struct Case {
    std::uint8_t octet;
    EntityKind kind;
  };
  const Case cases[] = {{0x05, EntityKind::Unknown}, {0xC8, EntityKind::Unknown}, {0x01, EntityKind::Unknown},
                        {0xC1, EntityKind::Participant}, {0x07, EntityKind::UserReaderWithKey},
                        {0xC4, EntityKind::BuiltinReaderNoKey}};
  for (const auto& c : cases) EXPECT_EQ(entity_kind_from_octet(c.octet), c.kind) << int(c.octet);
  const std::uint8_t raw[4] = {0, 1, 0, 0xC1};
  EXPECT_EQ(EntityId::from_bytes(raw).debug(), "EntityId { entity_key: [0, 1, 0], entity_kind: Participant }");
}

TEST(WireTypes, GuidOrderIsWireOrder) {
  // a and b are all zeros except one octet each. b is higher at octet 11, so a < b even though a's
  // last octet is larger.
  std::uint8_t a[16] = {}, b[16] = {};
  a[15] = 0xC1;
  b[11] = 1;
  EXPECT_LT(Guid::from_bytes(a), Guid::from_bytes(b));
  a[15] = 0x05;  // unknown kind read as 0
  EXPECT_EQ(Guid::from_bytes(a).entity_id.entity_kind, EntityKind::Unknown);
  std::uint8_t c[16] = {};
  c[14] = 1;
  c[15] = 0x02;
  // The entity key octet and the kind survive from_bytes followed by to_bytes unchanged.
  const auto round = Guid::from_bytes(c).to_bytes();
  EXPECT_TRUE(std::equal(round.begin(), round.end(), c));
  // Each octet outweighs every later one, in prefixes, entity ids and whole
  // GUIDs alike: a pair differing in one octet, the other raised in a later one.
  for (std::size_t i = 0; i < 16; ++i) {
    for (std::size_t j = i + 1; j < 16; ++j) {
      std::uint8_t low[16] = {}, high[16] = {};
      high[i] = 1;
      // Octet 15 is the kind octet. Every other later position is set to 0xFF, its largest value,
      // to show that it still loses to a 1 at an earlier octet.
      low[j] = j == 15 ? 0xC7 : 0xFF;
      const Guid lower = Guid::from_bytes(low), higher = Guid::from_bytes(high);
      EXPECT_LT(lower, higher) << i << " before " << j;
      EXPECT_NE(lower, higher);
      // Octets 0 to 11 form the prefix, so prefixes alone differ only when both changed octets lie
      // there. The entity id is octets 12 to 15, so entity ids alone differ only when i is 12 or
      // more.
      if (j < 12) {
        EXPECT_LT(lower.prefix, higher.prefix) << i << " before " << j;
      }
      if (i >= 12) {
        EXPECT_LT(lower.entity_id, higher.entity_id) << i << " before " << j;
      }
    }
    std::uint8_t same[16] = {};
    same[i] = i == 15 ? 0xC1 : 0x80;
    EXPECT_EQ(Guid::from_bytes(same), Guid::from_bytes(same));
  }
}

TEST(WireTypes, SequenceNumberHalves) {
  // The value is high × 2^32 + low, here -1 × 4294967296 + 0.
  EXPECT_EQ(sequence_number_from_parts(-1, 0), -4294967296LL);
  EXPECT_EQ(sequence_number_from_parts(0, 0xFFFFFFFF), 4294967295LL);
  EXPECT_EQ(sequence_number_high(-4294967296LL), -1);
  // 4294967297 is 2^32 + 1, so the low half is 1.
  EXPECT_EQ(sequence_number_low(4294967297LL), 1u);
  // Both halves must reassemble every extreme, INT64_MIN and INT64_MAX included.
  const SequenceNumber extremes[] = {INT64_MIN, INT64_MAX, -1, 0, 1};
  for (auto sn : extremes) EXPECT_EQ(sequence_number_from_parts(sequence_number_high(sn), sequence_number_low(sn)), sn);
}

TEST(WireTypes, HeaderAndLocator) {
  RtpsHeader header;
  header.guid_prefix.bytes[0] = 0xAB;
  const auto bytes = header.to_bytes();
  // Octets 0 to 3 hold the protocol name, 4 and 5 the version (2.5), 6 and 7 the vendor id, and
  // the GUID prefix starts at octet 8.
  EXPECT_EQ(bytes[0], 'R');
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[5], 5);
  EXPECT_EQ(bytes[6], 0x01);
  EXPECT_EQ(bytes[7], 0xF0);
  EXPECT_EQ(bytes[8], 0xAB);
  const auto loc = Locator::udp_v4({127, 0, 0, 1}, 7400);
  // An IPv4 address sits in the last four of the 16 address octets.
  EXPECT_EQ(loc.address[12], 127);
  EXPECT_EQ(loc.ipv4()[3], 1);
  for (std::int32_t k : {-1, 0, 1, 2, 4, 8, static_cast<std::int32_t>(0x81000000u), static_cast<std::int32_t>(0x81000001u)}) {
    EXPECT_TRUE(is_accepted_locator_kind(k));
  }
  for (std::int32_t k : {3, 5, 16, static_cast<std::int32_t>(0x81000002u)}) EXPECT_FALSE(is_accepted_locator_kind(k));
}

TEST(WireTypes, LocatorWireForm) {
  // Port 0x1CE8 is 7400. Only the kind and the port follow the chosen endianness; the address
  // octets are the same in both forms.
  const auto loc = Locator::udp_v4({192, 0, 2, 7}, 0x1CE8);
  const std::array<std::uint8_t, 24> little = {1, 0, 0, 0, 0xE8, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 192, 0, 2, 7};
  const std::array<std::uint8_t, 24> big = {0, 0, 0, 1, 0, 0, 0x1C, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 192, 0, 2, 7};
  EXPECT_EQ(loc.to_bytes(true), little);
  EXPECT_EQ(loc.to_bytes(false), big);
  EXPECT_EQ(Locator::from_bytes(little.data(), true), loc);
  EXPECT_EQ(Locator::from_bytes(big.data(), false), loc);
  // Reading keeps any kind; deciding what to do with it is the caller's.
  std::array<std::uint8_t, 24> odd = little;
  odd[0] = 3;
  EXPECT_EQ(Locator::from_bytes(odd.data(), true).kind, 3);
}
