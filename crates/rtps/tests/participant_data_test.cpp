/*
 * Tests the encoding and decoding of a participant's discovery record. to_pl_cdr_le writes a
 * ParticipantBuiltinTopicData as a parameter list behind an encapsulation header, and
 * from_pl_cdr_le reads one back in either byte order. Expected octets are built with PlCdrBytes,
 * whose param adds a parameter and done closes the list, and pids_of lists the ids that were
 * written. The tests cover the exact layout, round trips, defaults for absent or unusable values,
 * which unicast locators are kept, and the inputs that fail the whole decode.
 */
#include "trellic/rtps/discovery_data/participant_data.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "pl_cdr_bytes.hpp"

namespace {

using trellic_rtps::WireError;
using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::testing::Bytes;
using trellic_rtps::testing::PlCdrBytes;
using trellic_rtps::testing::pids_of;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::Locator;

const Bytes kGuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1};

// Every field gets a value other than its default, so a field that is dropped or swapped between
// encoder and decoder shows up in the round trip.
ParticipantBuiltinTopicData full_record() {
  ParticipantBuiltinTopicData r;
  r.guid = Guid::from_bytes(kGuid.data());
  r.vendor_id = {0x01, 0xF0};
  r.default_unicast_locator = Locator::udp_v4({127, 0, 0, 1}, 7411);
  r.default_multicast_locator = Locator::udp_v4({239, 255, 0, 2}, 7401);
  r.metatraffic_unicast_locator = Locator::udp_v4({127, 0, 0, 1}, 7410);
  r.metatraffic_multicast_locator = Locator::udp_v4({239, 255, 0, 1}, 7400);
  r.shared_multicast_locator = Locator::udp_v4({239, 255, 0, 1}, 7401);
  r.unicast_locators = {*r.default_unicast_locator, *r.metatraffic_unicast_locator};  // read back in wire order
  r.domain_id = 0;
  r.builtin_endpoint_set = 0x3F;
  r.lease_duration = {20, 0};
  r.user_data = {1, 2, 3};
  r.identity_token = Bytes{0xAA, 0xBB, 0xCC, 0xDD};
  r.permissions_token = Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  r.identity_status_token = Bytes{};
  r.digital_signature_algo_info = {{1, 2, 3, 4}};
  r.key_establishment_algo_info = {{5, 6}};
  r.symmetric_cipher_algo_info = {{7, 8, 9, 10}};
  r.properties.properties = {{"a", "b"}};
  return r;
}

// Builds a 24-octet little-endian locator of kind 1. It holds a 32-bit kind, then a 32-bit port
// whose two low octets are given (0xF3, 0x1C makes 7411), then 16 address octets with the IPv4
// address in the last four.
Bytes locator(std::uint8_t port_lo, std::uint8_t port_hi, Bytes ip) {
  Bytes b = {1, 0, 0, 0, port_lo, port_hi, 0, 0};
  b.resize(20, 0);
  b.insert(b.end(), ip.begin(), ip.end());
  return b;
}

// A locator of 127.0.0.1:7400 whose kind octets the test chooses.
Bytes locator_of_kind(Bytes kind) {
  Bytes b = locator(0xE8, 0x1C, {127, 0, 0, 1});
  // Overwrites as many leading octets as kind holds; with four octets it replaces exactly the kind
  // word.
  std::copy(kind.begin(), kind.end(), b.begin());
  return b;
}

TEST(ParticipantData, WritesEveryParameterInItsPlace) {
  // Lease 20 s is two 32-bit words. User data is a 32-bit count followed by its octets, and each
  // algorithm info is a run of 32-bit words. The property list is a count, then each string as a
  // length that includes its terminating zero, padded to four, and it closes with a zero word.
  const Bytes expected =
      PlCdrBytes()
          .param(0x0015, {2, 5, 0, 0})
          .param(0x0016, {0x01, 0xF0, 0, 0})
          .param(0x0050, kGuid)
          .param(0x0031, locator(0xF3, 0x1C, {127, 0, 0, 1}))
          .param(0x0048, locator(0xE9, 0x1C, {239, 255, 0, 2}))
          .param(0x0032, locator(0xF2, 0x1C, {127, 0, 0, 1}))
          .param(0x0033, locator(0xE8, 0x1C, {239, 255, 0, 1}))
          .param(0x8003, locator(0xE9, 0x1C, {239, 255, 0, 1}))
          .param(0x000F, {0, 0, 0, 0})
          .param(0x0058, {0x3F, 0, 0, 0})
          .param(0x0002, {20, 0, 0, 0, 0, 0, 0, 0})
          .param(0x002C, {3, 0, 0, 0, 1, 2, 3})
          .param(0x1001, {0xAA, 0xBB, 0xCC, 0xDD})
          .param(0x1002, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})
          .param(0x1006, {})
          .param(0x1010, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0})
          .param(0x1011, {5, 0, 0, 0, 6, 0, 0, 0})
          .param(0x1012, {7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 10, 0, 0, 0})
          .param(0x0059, {1, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0, 2, 0, 0, 0, 'b', 0, 0, 0, 0, 0, 0, 0})
          .done();
  EXPECT_EQ(full_record().to_pl_cdr_le().value(), expected);

  ParticipantBuiltinTopicData minimal;
  minimal.guid = Guid::from_bytes(kGuid.data());
  // A record holding only its GUID still writes these five ids. Each other parameter is left out
  // when its field is unset or empty.
  EXPECT_EQ(pids_of(minimal.to_pl_cdr_le().value()),
            (std::vector<std::uint16_t>{0x0015, 0x0016, 0x0050, 0x0058, 0x0002}));
}

TEST(ParticipantData, RoundTrips) {
  const auto record = full_record();
  EXPECT_EQ(ParticipantBuiltinTopicData::from_pl_cdr_le(record.to_pl_cdr_le().value()).value(), record);
  const ParticipantBuiltinTopicData copy = record;  // deep copy
  EXPECT_EQ(copy, record);
}

// The shared group travels under a parameter of our vendor: read from our
// own announcements only, never from another vendor's parameter of that id.
TEST(ParticipantData, ReadsTheSharedGroupOnlyFromOurVendor) {
  struct Case {
    const char* name;
    Bytes vendor;
    bool read;
  };
  const Case cases[] = {
      {"ours", {0x01, 0xF0, 0, 0}, true},
      {"another vendor", {0x01, 0x0F, 0, 0}, false},
      {"no vendor named", {}, false},
  };
  for (const Case& c : cases) {
    PlCdrBytes bytes;
    bytes.param(0x0050, kGuid);
    // Leaving the vendor parameter out entirely counts as not ours.
    if (!c.vendor.empty()) bytes.param(0x0016, c.vendor);
    const auto record =
        ParticipantBuiltinTopicData::from_pl_cdr_le(bytes.param(0x8003, locator(0xE9, 0x1C, {239, 255, 0, 1})).done());
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->shared_multicast_locator.has_value(), c.read) << c.name;
    // The 0x8003 locator is never read into the default multicast locator, whichever vendor sent
    // it.
    EXPECT_FALSE(record->default_multicast_locator) << c.name;
  }
}

TEST(ParticipantData, LeavesOutWhatCannotBeEncodedAndRefusesOversizedValues) {
  auto record = full_record();
  // A property name holding a zero octet cannot be written. The property parameter is dropped, so
  // the list ends with 0x1012, and the call still succeeds.
  record.properties.properties = {{std::string("a\0b", 3), "v"}};
  auto without_properties = record.to_pl_cdr_le().value();
  EXPECT_EQ(pids_of(without_properties).back(), 0x1012);

  // A value beyond a parameter's 16-bit length is an error, not a wrapped length.
  auto huge_user_data = full_record();
  huge_user_data.user_data.assign(70000, 7);
  EXPECT_EQ(huge_user_data.to_pl_cdr_le().error(), WireError::malformed("parameter value exceeds 65532 octets"));
  auto huge_token = full_record();
  // One octet over the 65532 limit, this time through a raw token rather than length-prefixed user
  // data.
  huge_token.identity_token = Bytes(65533, 1);
  EXPECT_EQ(huge_token.to_pl_cdr_le().error(), WireError::malformed("parameter value exceeds 65532 octets"));
}

TEST(ParticipantData, DefaultsForAbsentOrUnusableValues) {
  // This is the record that a list holding only the GUID decodes to; each case below expects it
  // unless the case names a change.
  const ParticipantBuiltinTopicData base = [] {
    ParticipantBuiltinTopicData r;
    r.guid = Guid::from_bytes(kGuid.data());
    return r;
  }();
  // Copies base and applies one change, so each expected record differs from base only in the
  // field its case is about.
  auto with = [&](std::function<void(ParticipantBuiltinTopicData&)> change) {
    auto r = base;
    change(r);
    return r;
  };
  auto list = [](std::function<void(PlCdrBytes&)> add) {
    PlCdrBytes b;
    b.param(0x0050, kGuid);
    add(b);
    return b.done();
  };
  struct Case {
    const char* name;
    Bytes bytes;
    ParticipantBuiltinTopicData expected;
  };
  const Case cases[] = {
      {"only the GUID: version 2.5, vendor 00 00, lease 100 s", list([](auto&) {}), base},
      {"empty version and vendor", list([](auto& b) { b.param(0x0015, {}).param(0x0016, {}); }), base},
      {"locator of kind 3", list([](auto& b) { b.param(0x0031, locator_of_kind({3, 0, 0, 0})); }), base},
      {"locator of 28 octets", list([](auto& b) { b.param(0x0032, Bytes(28, 1)); }), base},
      {"locator of kind 0x81000001 kept",
       list([](auto& b) { b.param(0x0033, locator_of_kind({1, 0, 0, 0x81})); }),
       with([](auto& r) {
         Locator l;
         l.kind = static_cast<std::int32_t>(0x81000001);
         l.port = 7400;
         l.address[12] = 127, l.address[15] = 1;
         r.metatraffic_multicast_locator = l;
       })},
      {"domain id of 8 octets", list([](auto& b) { b.param(0x000F, Bytes(8, 1)); }), base},
      {"endpoint set of 8 octets", list([](auto& b) { b.param(0x0058, Bytes(8, 1)); }), base},
      {"lease of 12 octets", list([](auto& b) { b.param(0x0002, Bytes(12, 1)); }), base},
      {"user data longer than its value", list([](auto& b) { b.param(0x002C, {9, 0, 0, 0, 1, 2, 3, 4}); }), base},
      {"property list that does not decode", list([](auto& b) { b.param(0x0059, {5, 0, 0, 0}); }), base},
      {"algorithm infos too short",
       list([](auto& b) { b.param(0x1010, Bytes(12, 1)).param(0x1011, Bytes(4, 1)).param(0x1012, Bytes(12, 1)); }),
       base},
      {"longer algorithm info keeps its leading words",
       list([](auto& b) { b.param(0x1011, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}); }),
       with([](auto& r) { r.key_establishment_algo_info = {{1, 2}}; })},
      {"token of odd length keeps the padding", list([](auto& b) { b.param(0x1001, {7}); }),
       with([](auto& r) { r.identity_token = Bytes{7, 0, 0, 0}; })},
      {"unknown must-understand id ignored", list([](auto& b) { b.param(0x4777, {1, 2, 3, 4}); }), base},
      {"first of two domain ids counts",
       list([](auto& b) { b.param(0x000F, {5, 0, 0, 0}).param(0x000F, {6, 0, 0, 0}); }),
       with([](auto& r) { r.domain_id = 5; })},
  };
  // Every case must decode: an unusable value falls back to the default instead of failing the
  // record.
  for (const auto& c : cases) {
    auto got = ParticipantBuiltinTopicData::from_pl_cdr_le(c.bytes);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST(ParticipantData, KeepsTheFirstUnicastLocatorOfEachKindAndListsEveryOne) {
  const Locator user_a = Locator::udp_v4({10, 0, 0, 1}, 7411);
  const Locator user_b = Locator::udp_v4({10, 0, 0, 2}, 7411);
  const Locator meta_a = Locator::udp_v4({10, 0, 0, 1}, 7410);
  const Locator meta_b = Locator::udp_v4({192, 168, 1, 5}, 7410);
  const Bytes user_a_bytes = locator(0xF3, 0x1C, {10, 0, 0, 1});
  const Bytes user_b_bytes = locator(0xF3, 0x1C, {10, 0, 0, 2});
  const Bytes meta_a_bytes = locator(0xF2, 0x1C, {10, 0, 0, 1});
  const Bytes meta_b_bytes = locator(0xF2, 0x1C, {192, 168, 1, 5});
  // Like the helper above, except that the byte order of the list is chosen, for the big-endian
  // case.
  auto list = [](std::function<void(PlCdrBytes&)> add, bool little_endian = true) {
    PlCdrBytes b(little_endian);
    b.param(0x0050, kGuid);
    add(b);
    return b.done();
  };
  std::vector<Locator> seventeen_sent;
  // Odd hosts go under 0x0031 and even hosts under 0x0032, all with port 7411. So host 1 becomes
  // the default unicast locator and host 2 the metatraffic one by parameter id alone, not by port.
  const Bytes seventeen = list([&](auto& b) {
    for (std::uint8_t host = 1; host <= 17; ++host) {
      b.param(host % 2 == 1 ? 0x0031 : 0x0032, locator(0xF3, 0x1C, {10, 0, 1, host}));
      seventeen_sent.push_back(Locator::udp_v4({10, 0, 1, host}, 7411));
    }
  });
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<Locator> default_unicast;
    std::optional<Locator> metatraffic_unicast;
    std::vector<Locator> every;
  };
  // The default fields take only the first occurrence of their id. When that occurrence is
  // unusable the field stays empty, even though a usable one follows. Every usable occurrence
  // still joins unicast_locators, in wire order.
  const Case cases[] = {
      {"two of each kind, interleaved",
       list([&](auto& b) {
         b.param(0x0031, user_a_bytes).param(0x0032, meta_a_bytes).param(0x0031, user_b_bytes)
             .param(0x0032, meta_b_bytes);
       }),
       user_a, meta_a, {user_a, meta_a, user_b, meta_b}},
      {"unusable occurrences passed over: 28 octets, kind 3",
       list([&](auto& b) {
         b.param(0x0031, Bytes(28, 1)).param(0x0031, user_b_bytes).param(0x0032, locator_of_kind({3, 0, 0, 0}))
             .param(0x0032, meta_b_bytes);
       }),
       std::nullopt, std::nullopt, {user_b, meta_b}},
      {"multicast locators are not among them",
       list([&](auto& b) { b.param(0x0048, user_a_bytes).param(0x0033, meta_a_bytes).param(0x0031, user_b_bytes); }),
       user_b, std::nullopt, {user_b}},
      {"big-endian list: none",
       list([&](auto& b) { b.param(0x0031, user_a_bytes).param(0x0032, meta_a_bytes); }, false), std::nullopt,
       std::nullopt, {}},
      {"seventeen: the first sixteen kept", seventeen, seventeen_sent[0], seventeen_sent[1],
       std::vector<Locator>(seventeen_sent.begin(), seventeen_sent.begin() + 16)},
  };
  for (const auto& c : cases) {
    const auto got = ParticipantBuiltinTopicData::from_pl_cdr_le(c.bytes).value();
    EXPECT_EQ(got.default_unicast_locator, c.default_unicast) << c.name;
    EXPECT_EQ(got.metatraffic_unicast_locator, c.metatraffic_unicast) << c.name;
    EXPECT_EQ(got.unicast_locators, c.every) << c.name;
  }
}

TEST(ParticipantData, BigEndianListsDropLocatorsAndConvertNumbers) {
  // A big-endian list. Its numbers are converted, but its locators, though written in the same
  // little-endian layout as elsewhere, are all dropped.
  const Bytes bytes = PlCdrBytes(false)
                          .param(0x0050, kGuid)
                          .param(0x0015, {2, 4, 0, 0})
                          .param(0x0031, locator(0xF3, 0x1C, {127, 0, 0, 1}))
                          .param(0x0048, locator(0xF3, 0x1C, {127, 0, 0, 1}))
                          .param(0x0032, locator(0xF3, 0x1C, {127, 0, 0, 1}))
                          .param(0x0033, locator(0xF3, 0x1C, {127, 0, 0, 1}))
                          .param(0x000F, {0, 0, 0, 7})
                          .param(0x0058, {0, 0, 0x0C, 0x3F})
                          .param(0x0002, {0, 0, 0, 30, 0x80, 0, 0, 0})
                          .param(0x002C, {0, 0, 0, 2, 8, 9})
                          .param(0x0059, {0, 0, 0, 1, 0, 0, 0, 2, 'k', 0, 0, 0, 0, 0, 0, 2, 'v', 0, 0, 0, 0, 0, 0, 0})
                          .done();
  const auto r = ParticipantBuiltinTopicData::from_pl_cdr_le(bytes).value();
  EXPECT_FALSE(r.default_unicast_locator || r.default_multicast_locator || r.metatraffic_unicast_locator ||
               r.metatraffic_multicast_locator);
  EXPECT_EQ(r.protocol_version.minor, 4);
  EXPECT_EQ(r.domain_id, 7u);
  EXPECT_EQ(r.builtin_endpoint_set, 0x0C3Fu);
  // 30 seconds and a fraction of 0x80000000, read from the lease's two big-endian words.
  EXPECT_EQ(r.lease_duration, (trellic_rtps::duration::Duration{30, 0x80000000}));
  EXPECT_EQ(r.user_data, (Bytes{8, 9}));
  EXPECT_EQ(r.properties.properties, (std::vector<trellic_rtps::property_list::WireProperty>{{"k", "v"}}));
}

TEST(ParticipantData, DecodeFailures) {
  // Only the first 12 of the 16 GUID octets.
  const Bytes guid12(kGuid.begin(), kGuid.begin() + 12);
  struct Case {
    const char* name;
    Bytes bytes;
    WireError expected;
  };
  // In the sentinel case, offset 8 is counted from the start of the list, past the four-octet
  // encapsulation header, where the eight octets of its one parameter end.
  const Case cases[] = {
      {"three octets", {0, 3, 0}, WireError::truncated(4, 0)},
      {"plain CDR encapsulation", {0, 1, 0, 0, 1, 0, 0, 0}, WireError::unsupported_encapsulation({0, 1})},
      {"list without sentinel", {0, 3, 0, 0, 0x50, 0, 4, 0, 1, 2, 3, 4}, WireError::truncated(4, 8)},
      {"no GUID", PlCdrBytes().param(0x000F, {0, 0, 0, 0}).done(),
       WireError::malformed("PARTICIPANT_GUID missing or wrong length")},
      {"12-octet GUID", PlCdrBytes().param(0x0050, guid12).done(),
       WireError::malformed("PARTICIPANT_GUID missing or wrong length")},
      {"first GUID wrong, second right", PlCdrBytes().param(0x0050, guid12).param(0x0050, kGuid).done(),
       WireError::malformed("PARTICIPANT_GUID missing or wrong length")},
  };
  // In the last case the first GUID parameter decides, so its wrong length fails the decode even
  // though a correct one follows.
  for (const auto& c : cases) {
    auto got = ParticipantBuiltinTopicData::from_pl_cdr_le(c.bytes);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name;
  }
}

}  // namespace
