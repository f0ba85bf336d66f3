// What publication and subscription data require of a received payload,
// which of the endpoint's own locators they keep, and when they carry the
// type identifier in its vendor parameter.
#include "trellic/rtps/discovery_data/endpoint_data.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "pl_cdr_bytes.hpp"

namespace {

using trellic_rtps::WireError;
using trellic_rtps::testing::Bytes;
using trellic_rtps::testing::PlCdrBytes;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::VendorId;
using namespace trellic_types::type_identifier;

// Parameter 0x8002 is read as a type identifier only under this vendor; kOtherVendor is any
// different one.
constexpr VendorId kOurVendor{0x01, 0xF0};
constexpr VendorId kOtherVendor{0x01, 0x10};

// Typed so that each rule is checked on both publication and subscription records, which parse the
// same required parameters.
template <typename Record>
class EndpointDataRequired : public ::testing::Test {};

using Records = ::testing::Types<trellic_rtps::publication_data::PublicationBuiltinTopicData,
                                 trellic_rtps::subscription_data::SubscriptionBuiltinTopicData>;
TYPED_TEST_SUITE(EndpointDataRequired, Records);

TYPED_TEST(EndpointDataRequired, FailsWithoutGuidTopicOrType) {
  const Bytes guid(16, 1);
  // A CDR string as the little-endian list stores it: length 2, then the character and its NUL.
  const Bytes topic = {2, 0, 0, 0, 't', 0};
  const Bytes type = {2, 0, 0, 0, 'T', 0};
  struct Case {
    const char* name;
    Bytes bytes;
    WireError expected;
  };
  // The first three cases fail before any parameter is read: the encapsulation needs four octets,
  // plain CDR {0, 1} is refused, and a parameter length of 2 breaks the 4-octet alignment.
  const Case cases[] = {
      {"three octets", {0, 3, 0}, WireError::truncated(4, 0)},
      {"plain CDR encapsulation", {0, 1, 0, 0}, WireError::unsupported_encapsulation({0, 1})},
      {"misaligned parameter", {0, 3, 0, 0, 0x5A, 0, 2, 0, 1, 2},
       WireError::malformed("ParameterList length not 4-byte aligned")},
      {"no endpoint GUID", PlCdrBytes().param(0x0005, topic).param(0x0007, type).done(),
       WireError::malformed("ENDPOINT_GUID missing or wrong length")},
      {"12-octet endpoint GUID",
       PlCdrBytes().param(0x005A, Bytes(12, 1)).param(0x0005, topic).param(0x0007, type).done(),
       WireError::malformed("ENDPOINT_GUID missing or wrong length")},
      {"no topic name", PlCdrBytes().param(0x005A, guid).param(0x0007, type).done(),
       WireError::malformed("TOPIC_NAME missing")},
      {"no type name", PlCdrBytes().param(0x005A, guid).param(0x0005, topic).done(),
       WireError::malformed("TYPE_NAME missing")},
      {"topic name without NUL",
       PlCdrBytes().param(0x005A, guid).param(0x0005, {2, 0, 0, 0, 't', 't'}).param(0x0007, type).done(),
       WireError::malformed("CDR string missing null terminator")},
      {"type name of length 0",
       PlCdrBytes().param(0x005A, guid).param(0x0005, topic).param(0x0007, {0, 0, 0, 0}).done(),
       WireError::malformed("CDR string length 0 (missing null terminator)")},
  };
  for (const auto& c : cases) {
    auto got = TypeParam::from_pl_cdr_le(c.bytes);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name;
  }
  // With GUID, topic and type present and nothing else, the payload decodes.
  const Bytes complete = PlCdrBytes().param(0x005A, guid).param(0x0005, topic).param(0x0007, type).done();
  EXPECT_TRUE(TypeParam::from_pl_cdr_le(complete).has_value());
}

TYPED_TEST(EndpointDataRequired, KeepsEveryUnicastLocatorOfTheEndpoint) {
  using trellic_rtps::wire_types::Locator;
  const Bytes guid(16, 1);
  const Bytes topic = {2, 0, 0, 0, 't', 0};
  const Bytes type = {2, 0, 0, 0, 'T', 0};
  // A 24-octet locator as it appears in the list: the kind and port 0x1CF3 (7411) in
  // little-endian, then a 16-octet address with the IPv4 host in its last four octets.
  auto locator_bytes = [](std::uint8_t kind, std::uint8_t host) {
    Bytes b = {kind, 0, 0, 0, 0xF3, 0x1C, 0, 0};
    b.resize(20, 0);
    b.insert(b.end(), {10, 0, 0, host});
    return b;
  };
  auto at = [](std::uint8_t host) { return Locator::udp_v4({10, 0, 0, host}, 7411); };
  // Builds a payload with the required parameters in the chosen byte order and lets add append
  // locators; the big-endian variant writes string lengths big-endian but leaves locator octets as
  // given, and that case expects no locator kept.
  auto list = [&](std::function<void(PlCdrBytes&)> add, bool little_endian = true) {
    PlCdrBytes b(little_endian);
    b.param(0x005A, guid);
    if (little_endian) {
      b.param(0x0005, topic).param(0x0007, type);
    } else {
      b.param(0x0005, {0, 0, 0, 2, 't', 0}).param(0x0007, {0, 0, 0, 2, 'T', 0});
    }
    add(b);
    return b.done();
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Locator> expected;
  };
  const Case cases[] = {
      {"none", list([](auto&) {}), {}},
      {"two", list([&](auto& b) { b.param(0x002F, locator_bytes(1, 1)).param(0x002F, locator_bytes(1, 2)); }),
       {at(1), at(2)}},
      {"28 octets, kind 3 and multicast passed over",
       list([&](auto& b) {
         // A 28-octet value, a kind-3 locator and a multicast one (0x0030) are each passed over,
         // so only the last UDPv4 unicast locator is kept.
         b.param(0x002F, Bytes(28, 1))
             .param(0x002F, locator_bytes(3, 1))
             .param(0x0030, locator_bytes(1, 3))
             .param(0x002F, locator_bytes(1, 2));
       }),
       {at(2)}},
      {"big-endian list: none", list([&](auto& b) { b.param(0x002F, locator_bytes(1, 1)); }, false), {}},
      {"seventeen: the first sixteen kept",
       list([&](auto& b) {
         // Seventeen valid locators: only the first sixteen, in order of arrival, end up in
         // unicast_locators.
         for (std::uint8_t host = 1; host <= 17; ++host) b.param(0x002F, locator_bytes(1, host));
       }),
       [&] {
         std::vector<Locator> first;
         for (std::uint8_t host = 1; host <= 16; ++host) first.push_back(at(host));
         return first;
       }()},
  };
  for (const auto& c : cases) {
    auto got = TypeParam::from_pl_cdr_le(c.bytes);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(got->unicast_locators, c.expected) << c.name;
  }
}

template <typename Record>
class EndpointDataTypeIdentifier : public ::testing::Test {
 protected:
  // Builds the record that payload should decode to, so the equality check covers every field the
  // payload sets, not only the identifier.
  static Record record(std::optional<TypeIdentifier> id) {
    Record r;
    r.endpoint_guid = Guid::from_bytes(kEndpoint.data());
    r.participant_guid = Guid{r.endpoint_guid.prefix, trellic_rtps::wire_types::kEntityIdParticipant};
    r.topic_name = "t";
    r.type_name = "T";
    // user_data and data_representation mirror parameters 0x002C and 0x0073 of payload: a
    // length-prefixed two-octet sequence and a one-element list holding id 2.
    r.qos.user_data = {7, 7};
    r.data_representation = {2};
    // The payload names no reliability: a writer's default is reliable.
    if constexpr (std::is_same_v<Record, trellic_rtps::publication_data::PublicationBuiltinTopicData>) {
      r.qos.reliability.kind = trellic_rtps::endpoint_qos::ReliabilityKind::Reliable;
    }
    if (id) r.type_identifier = *id;
    return r;
  }
  // The identifier's parameter between the required ones and two that follow it.
  static Bytes payload(const Bytes& identifier_value) {
    // The 0x8002 parameter sits between the required parameters and two others, so an odd
    // identifier value must not disturb reading what follows it.
    return PlCdrBytes()
        .param(0x005A, kEndpoint)
        .param(0x0005, {2, 0, 0, 0, 't', 0})
        .param(0x0007, {2, 0, 0, 0, 'T', 0})
        .param(0x8002, identifier_value)
        .param(0x002C, {2, 0, 0, 0, 7, 7})
        .param(0x0073, {1, 0, 0, 0, 2, 0})
        .done();
  }
  static EquivalenceHash hash() {
    EquivalenceHash hash;
    // Distinct octets 0x40, 0x41, and so on, so that a misplaced hash octet shows up.
    for (std::size_t i = 0; i < hash.bytes.size(); ++i) hash.bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    return hash;
  }
  // A minimal hash identifier as this system writes it, without padding.
  static Bytes hash_octets(const EquivalenceHash& hash) {
    Bytes octets = {0xF1};
    octets.insert(octets.end(), hash.bytes.begin(), hash.bytes.end());
    return octets;
  }
  static inline const Bytes kEndpoint = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0x02};
};
TYPED_TEST_SUITE(EndpointDataTypeIdentifier, Records);

TYPED_TEST(EndpointDataTypeIdentifier, WrittenOnlyWhenItNamesAType) {
  struct Case {
    const char* name;
    std::optional<TypeIdentifier> id;
    std::optional<Bytes> value;  // of parameter 0x8002, padding included; nothing when not written
  };
  const EquivalenceHash hash = this->hash();
  // 15 octets are written (a discriminator and the hash); one octet of padding brings the
  // parameter to 16.
  Bytes hashed = this->hash_octets(hash);
  hashed.push_back(0);  // padding
  // A default TypeIdentifier names no type and is not written, the same as having none; a
  // primitive is one octet padded to four.
  const Case cases[] = {
      {"no identifier", std::nullopt, std::nullopt},
      {"discriminator 0", TypeIdentifier(), std::nullopt},
      {"primitive", TypeIdentifier(Primitive{PrimitiveKind::Float64}), Bytes{0x0A, 0, 0, 0}},
      {"minimal hash", TypeIdentifier(EquivalenceHashMinimal{hash}), hashed},
  };
  for (const auto& c : cases) {
    // The first four octets of the encoding are the encapsulation header, so the parameter list is
    // parsed in little-endian from offset 4.
    const Bytes encoded = this->record(c.id).to_pl_cdr_le().value();
    const auto list =
        trellic_rtps::parameter_list::ParameterList::from_bytes(std::span(encoded).subspan(4), true).value().first;
    const auto* parameter = list.find(0x8002);
    ASSERT_EQ(parameter != nullptr, c.value.has_value()) << c.name;
    if (c.value) {
      EXPECT_EQ(parameter->value, *c.value) << c.name;
    }
  }
}

TYPED_TEST(EndpointDataTypeIdentifier, ReadOnlyFromOurVendor) {
  // 16 octets that decode as a minimal hash here and mean something else to
  // another vendor.
  const EquivalenceHash hash = this->hash();
  Bytes hashed = this->hash_octets(hash);
  // A nonzero trailing octet makes 16 octets that still decode here as the minimal hash.
  hashed.push_back(0xEE);
  struct Case {
    const char* name;
    VendorId vendor;
    Bytes value;
    std::optional<TypeIdentifier> expected;
  };
  // An identifier from our vendor that names no type, or fails to decode, leaves the record
  // without one while the payload still decodes; another vendor's value is ignored whatever it
  // holds.
  const Case cases[] = {
      {"our hash", kOurVendor, hashed, TypeIdentifier(EquivalenceHashMinimal{hash})},
      {"our primitive", kOurVendor, {0x0A}, TypeIdentifier(Primitive{PrimitiveKind::Float64})},
      {"our identifier naming no type", kOurVendor, {0, 0, 0, 0}, std::nullopt},
      {"our identifier that does not decode", kOurVendor, {0xF1, 1, 2}, std::nullopt},
      {"another vendor's 16 octets", kOtherVendor, hashed, std::nullopt},
      {"another vendor's primitive", kOtherVendor, {0x0A}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The vendor is passed in because the same octets are read as an identifier only when
    // kOurVendor sent them.
    auto got = TypeParam::from_pl_cdr_le(this->payload(c.value), c.vendor);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(*got, this->record(c.expected)) << c.name;
  }
}

}  // namespace
