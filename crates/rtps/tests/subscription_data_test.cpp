/*
 * Checks how SubscriptionBuiltinTopicData is written to and read from little-endian PL_CDR
 * parameter lists. Two records drive most tests: registered_reader, the minimal record, and
 * full_record, which sets every optional field. Each encoding is compared octet for octet with a
 * hand-built list, and decoding must return the same record. A table of crafted lists shows which
 * absent or unusable parameters decode to defaults instead of errors. Encoding errors are checked
 * by their exact WireError text.
 */
#include "trellic/rtps/discovery_data/subscription_data.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pl_cdr_bytes.hpp"

namespace {

using namespace trellic_types::type_identifier;
using namespace trellic_rtps::endpoint_qos;
using trellic_rtps::WireError;
using trellic_rtps::subscription_data::ContentFilterProperty;
using trellic_rtps::subscription_data::decode_content_filter_property;
using trellic_rtps::subscription_data::encode_content_filter_property_le;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::testing::Bytes;
using trellic_rtps::testing::PlCdrBytes;
using trellic_rtps::wire_types::Guid;

// Each GUID is a 12-octet prefix followed by a 4-octet entity id. The participant and the reader
// share a prefix; the related entity's prefix differs.
const Bytes kParticipant = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1};
const Bytes kReader = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0x07};
const Bytes kRelated = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 2, 0x07};

// What reader registration builds: no data policies, no type, XCDR1 and XCDR2.
SubscriptionBuiltinTopicData registered_reader() {
  SubscriptionBuiltinTopicData r;
  r.endpoint_guid = Guid::from_bytes(kReader.data());
  r.participant_guid = Guid::from_bytes(kParticipant.data());
  r.topic_name = "rt/chat";
  r.type_name = "Msg";
  // Two representation ids. The encoder writes them as a count followed by 16-bit values, as the
  // data-representation parameter of the 148-octet test shows.
  r.data_representation = {0, 2};
  return r;
}

// Filter name, related topic, class name, expression and two expression parameters. kFilterValue
// is this property encoded, so a change here must be mirrored there.
ContentFilterProperty filter() { return {"cft", "rt/chat", "DDSSQL", "x > %0", {"5", "ab"}}; }

SubscriptionBuiltinTopicData full_record() {
  auto r = registered_reader();
  r.qos = {
      .durability = DurabilityKind::TransientLocal,
      .reliability = {ReliabilityKind::Reliable, {1, 2}},
      .ownership = OwnershipKind::Exclusive,
      .liveliness = {LivelinessKind::ManualByTopic, {3, 4}},
      .deadline = {5, 6},
      .partition = {"p", "q"},
      .user_data = {1},
      .topic_data = {2},
      .group_data = {3},
  };
  r.type_information = Bytes{0xA0, 0xA1, 0xA2, 0xA3};
  r.content_filter = filter();
  r.endpoint_security_info = {{0x10, 0x20}};
  r.service_instance_name = "svc";
  r.related_entity_guid = Guid::from_bytes(kRelated.data());
  // An empty but present alias list. It is written as a zero count in parameter 0x0082 rather than
  // left out.
  r.topic_aliases = std::vector<std::string>{};
  // Encoded as the single octet 0x04 in parameter 0x8002.
  r.type_identifier = TypeIdentifier(Primitive{PrimitiveKind::Int32});
  // Replaces the {0, 2} from registered_reader, so only one representation id is written.
  r.data_representation = {2};
  return r;
}

// Each text is a 32-bit length that counts its NUL, then the characters and the NUL, padded to
// four octets. For example "cft" is 4 then 'c','f','t',0, and "DDSSQL" is 7 then seven octets and
// one pad. The parameter list ends the value: a count of 2, then two strings.
const Bytes kFilterValue = {4, 0, 0, 0, 'c', 'f', 't', 0,                     //
                            8, 0, 0, 0, 'r', 't', '/', 'c', 'h', 'a', 't', 0,  //
                            7, 0, 0, 0, 'D', 'D', 'S', 'S', 'Q', 'L', 0, 0,    //
                            7, 0, 0, 0, 'x', ' ', '>', ' ', '%', '0', 0, 0,    //
                            2, 0, 0, 0, 2, 0, 0, 0, '5', 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0};

TEST(SubscriptionData, RegisteredReaderEncodesTo148Octets) {
  // The first four octets are the encapsulation header. Every parameter after it is a 16-bit id
  // and a 16-bit value length, little endian, followed by the value.
  Bytes expected = {0x00, 0x03, 0x00, 0x00, 0x50, 0x00, 0x10, 0x00};
  expected.insert(expected.end(), kParticipant.begin(), kParticipant.end());
  expected.insert(expected.end(), {0x5A, 0x00, 0x10, 0x00});
  expected.insert(expected.end(), kReader.begin(), kReader.end());
  expected.insert(expected.end(), {
      0x05, 0x00, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 'r', 't', '/', 'c', 'h', 'a', 't', 0x00,  // topic name
      0x07, 0x00, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'M', 's', 'g', 0x00,                      // type name
      0x1D, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,                                            // durability
      0x1A, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x99, 0x99, 0x99, 0x19,
      0x1F, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,  // ownership
      0x1B, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF,
      0x23, 0x00, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF,  // deadline
      0x73, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,  // data representation
      0x01, 0x00, 0x00, 0x00});
  // 4 header + 20 + 20 for the two GUIDs + 16 topic + 12 type + 8 + 16 + 8 + 16 + 12 + 12 for the
  // QoS and representation parameters + 4 for the final 0x0001 parameter with no value = 148.
  ASSERT_EQ(expected.size(), 148u);
  // Even with default QoS the encoder writes durability, reliability, ownership, liveliness and
  // deadline, so a minimal reader still yields these parameters.
  EXPECT_EQ(registered_reader().to_pl_cdr_le().value(), expected);
}

TEST(SubscriptionData, WritesEveryParameterInItsPlace) {
  // The values show the enum encodings: TransientLocal as 1, Reliable as 2, Exclusive as 1,
  // ManualByTopic as 2. Each duration is two 32-bit values in field order. The encoded bytes must
  // follow exactly this parameter order.
  const Bytes expected = PlCdrBytes()
                             .param(0x0050, kParticipant)
                             .param(0x005A, kReader)
                             .param(0x0005, {8, 0, 0, 0, 'r', 't', '/', 'c', 'h', 'a', 't', 0})
                             .param(0x0007, {4, 0, 0, 0, 'M', 's', 'g', 0})
                             .param(0x001D, {1, 0, 0, 0})
                             .param(0x001A, {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})
                             .param(0x001F, {1, 0, 0, 0})
                             .param(0x001B, {2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0})
                             .param(0x0023, {5, 0, 0, 0, 6, 0, 0, 0})
                             .param(0x0029, {2, 0, 0, 0, 2, 0, 0, 0, 'p', 0, 0, 0, 2, 0, 0, 0, 'q', 0, 0, 0})
                             .param(0x002C, {1, 0, 0, 0, 1, 0, 0, 0})
                             .param(0x002E, {1, 0, 0, 0, 2, 0, 0, 0})
                             .param(0x002D, {1, 0, 0, 0, 3, 0, 0, 0})
                             .param(0x0075, {0xA0, 0xA1, 0xA2, 0xA3})
                             .param(0x0035, kFilterValue)
                             .param(0x1004, {0x10, 0, 0, 0, 0x20, 0, 0, 0})
                             .param(0x0080, {4, 0, 0, 0, 's', 'v', 'c', 0})
                             .param(0x0081, kRelated)
                             .param(0x0082, {0, 0, 0, 0})
                             .param(0x8002, {0x04})
                             .param(0x0073, {1, 0, 0, 0, 2, 0})
                             .done();
  EXPECT_EQ(full_record().to_pl_cdr_le().value(), expected);
  EXPECT_EQ(encode_content_filter_property_le(filter()).value(), kFilterValue);
  // A reader announces no ownership strength and no lifespan, whatever its QoS holds.
  auto with_writer_values = full_record();
  with_writer_values.qos.ownership_strength = 9;
  with_writer_values.qos.lifespan = {1, 1};
  EXPECT_EQ(with_writer_values.to_pl_cdr_le().value(), expected);
}

TEST(SubscriptionData, RoundTrips) {
  for (const auto& record : {registered_reader(), full_record()}) {
    // Encode then decode must give back an equal record, for the minimal record and the full one
    // alike.
    EXPECT_EQ(SubscriptionBuiltinTopicData::from_pl_cdr_le(record.to_pl_cdr_le().value()).value(), record);
  }
  EXPECT_EQ(decode_content_filter_property(kFilterValue, true), filter());
}

TEST(SubscriptionData, EncodeFailures) {
  auto bad_identifier = registered_reader();
  // This identifier cannot be encoded. The failure comes out of to_pl_cdr_le as a malformed error,
  // not as an omitted parameter.
  bad_identifier.type_identifier = TypeIdentifier(StronglyConnectedComponent{{}, 2, 2});
  EXPECT_EQ(bad_identifier.to_pl_cdr_le().error(), WireError::malformed("type_identifier encoding failed"));
  auto long_filter = registered_reader();
  long_filter.content_filter = filter();
  // 65535 characters push the encoded filter value past 65532, the largest multiple of four that a
  // 16-bit parameter length can hold.
  long_filter.content_filter->filter_expression.assign(65535, 'x');
  EXPECT_EQ(long_filter.to_pl_cdr_le().error(), WireError::malformed("parameter value exceeds 65532 octets"));
}

TEST(SubscriptionData, DefaultsForAbsentOrUnusableValues) {
  const SubscriptionBuiltinTopicData base = [] {
    auto r = registered_reader();
    // The lists below carry no data-representation parameter, so the decoded record has none. They
    // also carry no participant GUID, yet every case must still equal base, whose participant GUID
    // shares the reader's prefix.
    r.data_representation = {};
    return r;
  }();
  auto with = [&](std::function<void(SubscriptionBuiltinTopicData&)> change) {
    auto r = base;
    change(r);
    return r;
  };
  // Builds a list holding only the reader GUID, topic name and type name, then whatever the case
  // adds.
  auto list = [](std::function<void(PlCdrBytes&)> add) {
    PlCdrBytes b;
    b.param(0x005A, kReader);
    b.param(0x0005, {8, 0, 0, 0, 'r', 't', '/', 'c', 'h', 'a', 't', 0});
    b.param(0x0007, {4, 0, 0, 0, 'M', 's', 'g', 0});
    add(b);
    return b.done();
  };
  Bytes filter_without_nul = kFilterValue;
  filter_without_nul[19] = 'X';  // the second text's terminator
  // The first 44 octets are the four texts (8 + 12 + 12 + 12), so the parameter sequence is cut
  // off.
  Bytes filter_without_parameters(kFilterValue.begin(), kFilterValue.begin() + 44);
  struct Case {
    const char* name;
    Bytes bytes;
    SubscriptionBuiltinTopicData expected;
  };
  // Every case must decode. An unusable filter or type identifier becomes absent instead of
  // failing the whole record, and parameters a reader does not use are ignored.
  const Case cases[] = {
      {"only the required parameters: best effort, no filter, no type", list([](auto&) {}), base},
      {"filter whose second text lacks its NUL", list([&](auto& b) { b.param(0x0035, filter_without_nul); }), base},
      {"filter without parameters", list([&](auto& b) { b.param(0x0035, filter_without_parameters); }), base},
      {"filter with an empty parameter list",
       list([&](auto& b) {
         Bytes value = filter_without_parameters;
         // Appending a zero count completes the filter again, so it is kept with an empty
         // parameter list.
         value.insert(value.end(), {0, 0, 0, 0});
         b.param(0x0035, value);
       }),
       with([](auto& r) {
         r.content_filter = filter();
         r.content_filter->expression_parameters.clear();
       })},
      {"type identifier that does not decode", list([](auto& b) { b.param(0x8002, {0xF1, 1, 2}); }), base},
      {"type identifier naming no type", list([](auto& b) { b.param(0x8002, {0x00}); }), base},
      {"type identifier kept", list([](auto& b) { b.param(0x8002, {0x0A}); }),
       with([](auto& r) { r.type_identifier = TypeIdentifier(Primitive{PrimitiveKind::Float64}); })},
      {"ownership strength and lifespan not read",
       list([](auto& b) { b.param(0x0006, {5, 0, 0, 0}).param(0x002B, {1, 0, 0, 0, 2, 0, 0, 0}); }), base},
      {"deadline kept", list([](auto& b) { b.param(0x0023, {1, 0, 0, 0, 2, 0, 0, 0}); }),
       with([](auto& r) { r.qos.deadline = {1, 2}; })},
  };
  for (const auto& c : cases) {
    auto got = SubscriptionBuiltinTopicData::from_pl_cdr_le(c.bytes);
    // The case name and the decode error are printed so a failing row can be identified.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

}  // namespace
