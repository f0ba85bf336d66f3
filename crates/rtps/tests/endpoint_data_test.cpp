// What publication and subscription data require of a received payload.
#include "crates/rtps/src/discovery_data/endpoint_data.hpp"

#include <gtest/gtest.h>

#include "crates/rtps/src/discovery_data/publication_data.hpp"
#include "crates/rtps/src/discovery_data/subscription_data.hpp"
#include "crates/rtps/tests/pl_cdr_bytes.hpp"

namespace {

using trellic_rtps::WireError;
using trellic_rtps::testing::Bytes;
using trellic_rtps::testing::PlCdrBytes;

template <typename Record>
class EndpointDataRequired : public ::testing::Test {};

using Records = ::testing::Types<trellic_rtps::publication_data::PublicationBuiltinTopicData,
                                 trellic_rtps::subscription_data::SubscriptionBuiltinTopicData>;
TYPED_TEST_SUITE(EndpointDataRequired, Records);

TYPED_TEST(EndpointDataRequired, FailsWithoutGuidTopicOrType) {
  const Bytes guid(16, 1);
  const Bytes topic = {2, 0, 0, 0, 't', 0};
  const Bytes type = {2, 0, 0, 0, 'T', 0};
  struct Case {
    const char* name;
    Bytes bytes;
    WireError expected;
  };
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
  const Bytes complete = PlCdrBytes().param(0x005A, guid).param(0x0005, topic).param(0x0007, type).done();
  EXPECT_TRUE(TypeParam::from_pl_cdr_le(complete).has_value());
}

}  // namespace
