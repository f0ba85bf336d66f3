/*
 * Tests a publication's discovery record against its little-endian parameter-list encoding. It
 * covers the exact octets and order of every parameter, the subset the defaults write, round
 * trips, and refusals on encode. It also covers how the decoder falls back to defaults for absent
 * or unusable values, how it reads a big-endian payload, and how a shared-memory locator parameter
 * is inserted before the sentinel. Expected payloads are built with PlCdrBytes, which adds each
 * id, length, padding and the final sentinel.
 */
#include "trellic/rtps/discovery_data/publication_data.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pl_cdr_bytes.hpp"

namespace {

using namespace trellic_types::type_identifier;
using namespace trellic_rtps::endpoint_qos;
using trellic_rtps::WireError;
using trellic_rtps::publication_data::inject_pid_shm_locator;
using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::testing::Bytes;
using trellic_rtps::testing::PlCdrBytes;
using trellic_rtps::testing::pids_of;
using trellic_rtps::wire_types::Guid;

// The participant and writer GUIDs share their first 12 octets (the prefix) and differ only in the
// last four.
const Bytes kParticipant = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1};
const Bytes kWriter = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0x02};
const Bytes kRelated = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 2, 0x02};
// The octets the default deadline and lifespan are written as; checked against the encoded
// defaults below.
const Bytes kInfinite = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF};

// Sets only the fields the decoder requires: writer GUID, participant GUID, topic name and type
// name. Every other field keeps its default.
PublicationBuiltinTopicData minimal_record() {
  PublicationBuiltinTopicData r;
  r.endpoint_guid = Guid::from_bytes(kWriter.data());
  r.participant_guid = Guid::from_bytes(kParticipant.data());
  r.topic_name = "abc";
  r.type_name = "T";
  return r;
}

// Sets every field the encoder writes, using distinct small numbers so that a field written in
// another's place shows up as a mismatch.
PublicationBuiltinTopicData full_record() {
  auto r = minimal_record();
  r.qos = {
      .durability = DurabilityKind::TransientLocal,
      .reliability = {ReliabilityKind::Reliable, {1, 2}},
      .ownership = OwnershipKind::Exclusive,
      .liveliness = {LivelinessKind::ManualByParticipant, {3, 4}},
      .deadline = {5, 6},
      .partition = {"p"},
      .user_data = {1},
      .topic_data = {2, 2},
      .group_data = {3, 3, 3},
      .lifespan = {7, 8},
      .ownership_strength = -2,
  };
  r.type_information = Bytes{0xA0, 0xA1, 0xA2, 0xA3};
  r.endpoint_security_info = {{0x10, 0x20}};
  r.service_instance_name = "svc";
  r.related_entity_guid = Guid::from_bytes(kRelated.data());
  r.topic_aliases = std::vector<std::string>{"x"};
  r.type_identifier = TypeIdentifier(String8Small{8});
  r.data_representation = {2, 0};
  return r;
}

// The expected payload spells out every parameter in the order the encoder must emit it. Strings
// are a length including the NUL, then the text, padded to four. Ownership strength -2 is FE FF FF
// FF. The sequences (partition, user, topic and group data, aliases, security info,
// representation) each start with a four-octet count. The type identifier goes in parameter 0x8002
// with the two octets shown.
TEST(PublicationData, WritesEveryParameterInItsPlace) {
  const Bytes expected = PlCdrBytes()
                             .param(0x0050, kParticipant)
                             .param(0x005A, kWriter)
                             .param(0x0005, {4, 0, 0, 0, 'a', 'b', 'c', 0})
                             .param(0x0007, {2, 0, 0, 0, 'T', 0, 0, 0})
                             .param(0x001D, {1, 0, 0, 0})
                             .param(0x001A, {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})
                             .param(0x001F, {1, 0, 0, 0})
                             .param(0x0006, {0xFE, 0xFF, 0xFF, 0xFF})
                             .param(0x001B, {1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0})
                             .param(0x0023, {5, 0, 0, 0, 6, 0, 0, 0})
                             .param(0x002B, {7, 0, 0, 0, 8, 0, 0, 0})
                             .param(0x0029, {1, 0, 0, 0, 2, 0, 0, 0, 'p', 0, 0, 0})
                             .param(0x002C, {1, 0, 0, 0, 1, 0, 0, 0})
                             .param(0x002E, {2, 0, 0, 0, 2, 2, 0, 0})
                             .param(0x002D, {3, 0, 0, 0, 3, 3, 3, 0})
                             .param(0x0075, {0xA0, 0xA1, 0xA2, 0xA3})
                             .param(0x1004, {0x10, 0, 0, 0, 0x20, 0, 0, 0})
                             .param(0x0080, {4, 0, 0, 0, 's', 'v', 'c', 0})
                             .param(0x0081, kRelated)
                             .param(0x0082, {1, 0, 0, 0, 2, 0, 0, 0, 'x', 0, 0, 0})
                             .param(0x8002, {0x70, 8})
                             .param(0x0073, {2, 0, 0, 0, 2, 0, 0, 0})
                             .done();
  // The whole payload is compared, so the order, padding and sentinel are checked as well as the
  // values.
  EXPECT_EQ(full_record().to_pl_cdr_le().value(), expected);

  // Infinite durations and the 100 ms blocking time as the defaults write them.
  PublicationBuiltinTopicData defaults = minimal_record();
  const Bytes encoded = defaults.to_pl_cdr_le().value();
  // Defaults write exactly these eleven parameters, from participant GUID through lifespan; none
  // of the optional ones appear.
  EXPECT_EQ(pids_of(encoded), (std::vector<std::uint16_t>{0x0050, 0x005A, 0x0005, 0x0007, 0x001D, 0x001A, 0x001F,
                                                          0x0006, 0x001B, 0x0023, 0x002B}));
  // The first four octets are the encapsulation header, so the parameter list starts at offset 4.
  const auto list = trellic_rtps::parameter_list::ParameterList::from_bytes(std::span(encoded).subspan(4), true)
                        .value()
                        .first;
  // Reliability kind 1, followed by the default blocking time as the octets the defaults write.
  EXPECT_EQ(list.find(0x001A)->value, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0x99, 0x99, 0x99, 0x19}));
  EXPECT_EQ(list.find(0x0023)->value, kInfinite);
  EXPECT_EQ(list.find(0x002B)->value, kInfinite);

  // An identifier that names no type is not written: other vendors read the
  // parameter as one of their own.
  defaults.type_identifier = TypeIdentifier();
  // A default-constructed TypeIdentifier gives octets identical to the encoding without one, so
  // parameter 0x8002 is left out.
  EXPECT_EQ(defaults.to_pl_cdr_le().value(), encoded);
}

TEST(PublicationData, RoundTrips) {
  const auto record = full_record();
  // Both the full and the minimal record must survive encoding and decoding unchanged, as whole
  // records.
  EXPECT_EQ(PublicationBuiltinTopicData::from_pl_cdr_le(record.to_pl_cdr_le().value()).value(), record);
  EXPECT_EQ(PublicationBuiltinTopicData::from_pl_cdr_le(minimal_record().to_pl_cdr_le().value()).value(),
            minimal_record());
}

TEST(PublicationData, EncodeFailures) {
  auto bad_identifier = minimal_record();
  // A strongly connected component with empty contents fails inside the identifier encoder; that
  // failure surfaces as this single malformed error.
  bad_identifier.type_identifier = TypeIdentifier(StronglyConnectedComponent{{}, 0, 0});
  EXPECT_EQ(bad_identifier.to_pl_cdr_le().error(), WireError::malformed("type_identifier encoding failed"));
  // A topic name longer than a parameter can carry is refused, not wrapped.
  auto long_topic = minimal_record();
  // 70000 octets plus the length and NUL exceed 65532, the largest multiple of four that fits a
  // 16-bit parameter length.
  long_topic.topic_name.assign(70000, 't');
  EXPECT_EQ(long_topic.to_pl_cdr_le().error(), WireError::malformed("parameter value exceeds 65532 octets"));
}

TEST(PublicationData, DefaultsForAbsentOrUnusableValues) {
  // The record the decoder must produce from a payload holding only the writer GUID, topic name
  // and type name.
  const PublicationBuiltinTopicData base = [] {
    auto r = minimal_record();
    // No participant GUID parameter is sent here, so the decoder must take it from the writer's
    // prefix.
    r.participant_guid = Guid::from_bytes(kParticipant.data());  // the endpoint prefix with 00 00 01 C1
    // A writer announced without a usable reliability is reliable, as the
    // standard's default for writers (a reader's is best effort).
    r.qos.reliability.kind = ReliabilityKind::Reliable;
    return r;
  }();
  // Copies base and applies one change, so each case states only what differs from it.
  auto with = [&](std::function<void(PublicationBuiltinTopicData&)> change) {
    auto r = base;
    change(r);
    return r;
  };
  // Builds a payload in the chosen byte order with the three required parameters, then whatever
  // the case adds. The six-octet type-name value is padded to eight by the builder.
  auto list = [](std::function<void(PlCdrBytes&)> add, bool little = true) {
    PlCdrBytes b(little);
    b.param(0x005A, kWriter);
    b.param(0x0005, little ? Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0} : Bytes{0, 0, 0, 4, 'a', 'b', 'c', 0});
    b.param(0x0007, little ? Bytes{2, 0, 0, 0, 'T', 0} : Bytes{0, 0, 0, 2, 'T', 0});
    add(b);
    return b.done();
  };
  struct Case {
    const char* name;
    Bytes bytes;
    PublicationBuiltinTopicData expected;
  };
  // Unusable values fall back to defaults while usable parts are kept. An unknown reliability kind
  // becomes best effort but keeps its blocking time. A reliability value too short to read is
  // dropped entirely. Unknown durability, ownership and liveliness kinds become volatile, shared
  // and automatic. Padded type information keeps all eight octets. A representation count of 5
  // backed by only four octets yields the two ids those octets hold. A second topic name is
  // ignored.
  const Case cases[] = {
      {"only the required parameters", list([](auto&) {}), base},
      {"reliability kind 7 is best effort",
       list([](auto& b) { b.param(0x001A, {7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}); }),
       with([](auto& r) { r.qos.reliability = {ReliabilityKind::BestEffort, {1, 2}}; })},
      {"reliability of 8 octets", list([](auto& b) { b.param(0x001A, {2, 0, 0, 0, 1, 0, 0, 0}); }), base},
      {"durability kind 9 is volatile", list([](auto& b) { b.param(0x001D, {9, 0, 0, 0}); }), base},
      {"durability kind 3 kept", list([](auto& b) { b.param(0x001D, {3, 0, 0, 0}); }),
       with([](auto& r) { r.qos.durability = DurabilityKind::Persistent; })},
      {"ownership kind 5 is shared", list([](auto& b) { b.param(0x001F, {5, 0, 0, 0}); }), base},
      {"empty ownership strength", list([](auto& b) { b.param(0x0006, {}); }), base},
      {"liveliness kind 3 is automatic",
       list([](auto& b) { b.param(0x001B, {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}); }),
       with([](auto& r) { r.qos.liveliness = {LivelinessKind::Automatic, {1, 2}}; })},
      {"deadline and lifespan of 4 octets",
       list([](auto& b) { b.param(0x0023, {1, 0, 0, 0}).param(0x002B, {1, 0, 0, 0}); }), base},
      {"unusable partition and data",
       list([](auto& b) { b.param(0x0029, {2, 0, 0, 0}).param(0x002C, {8, 0, 0, 0}).param(0x002E, {}); }), base},
      {"type information keeps its padding", list([](auto& b) { b.param(0x0075, {1, 2, 3, 4, 5}); }),
       with([](auto& r) { r.type_information = Bytes{1, 2, 3, 4, 5, 0, 0, 0}; })},
      {"unusable optional values",
       list([](auto& b) {
         // A four-octet security info, a zero-length service name, a 12-octet related GUID, an
         // alias count with no string, and identifier octets the decoder cannot use: each is
         // dropped, so the result is base.
         b.param(0x1004, {1, 0, 0, 0})
             .param(0x0080, {0, 0, 0, 0})
             .param(0x0081, Bytes(12, 1))
             .param(0x0082, {1, 0, 0, 0})
             .param(0x8002, {0x80, 0});
       }),
       base},
      {"empty topic alias list is present", list([](auto& b) { b.param(0x0082, {0, 0, 0, 0}); }),
       with([](auto& r) { r.topic_aliases = std::vector<std::string>{}; })},
      {"representation count beyond its ids", list([](auto& b) { b.param(0x0073, {5, 0, 0, 0, 2, 0, 0, 0}); }),
       with([](auto& r) { r.data_representation = {2, 0}; })},
      {"shared-memory locator ignored", list([](auto& b) { b.param(0x8001, {1, 2, 3, 4}); }), base},
      {"first of two topic names counts", list([](auto& b) { b.param(0x0005, {2, 0, 0, 0, 'z', 0}); }), base},
      {"big endian numbers, little-endian type identifier",
       list(
           [](auto& b) {
             // In the big-endian payload, 0,0,1,0 reads as 256 and the representation count 1 is
             // followed by the single id 2. The type identifier's octets are still read as little
             // endian, giving String8Large{5}.
             b.param(0x001A, {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2})
                 .param(0x0006, {0, 0, 1, 0})
                 .param(0x002B, {0, 0, 0, 9, 0, 0, 0, 1})
                 .param(0x0073, {0, 0, 0, 1, 0, 2})
                 .param(0x8002, {0x71, 0, 0, 0, 5, 0, 0, 0});
           },
           false),
       with([](auto& r) {
         r.qos.reliability = {ReliabilityKind::Reliable, {1, 2}};
         r.qos.ownership_strength = 256;
         r.qos.lifespan = {9, 1};
         r.data_representation = {2};
         r.type_identifier = TypeIdentifier(String8Large{5});
       })},
  };
  // Every case must decode; if one does not, its error text is printed with the case name.
  for (const auto& c : cases) {
    auto got = PublicationBuiltinTopicData::from_pl_cdr_le(c.bytes);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST(PublicationData, InjectsTheSharedMemoryLocatorBeforeTheSentinel) {
  // 96 filler octets followed by a four-octet sentinel, 100 octets in all.
  Bytes encoded(96, 0x55);
  encoded.insert(encoded.end(), {1, 0, 0, 0});
  ASSERT_EQ(encoded.size(), 100u);
  ASSERT_TRUE(inject_pid_shm_locator(encoded, Bytes{1, 2, 3, 4, 5}).has_value());
  Bytes expected(96, 0x55);
  // The new parameter takes the sentinel's place: id 0x8001 and length 8 little endian, then the
  // five locator octets padded to eight. The sentinel follows, so 100 octets grow to 112.
  expected.insert(expected.end(), {0x01, 0x80, 0x08, 0x00, 1, 2, 3, 4, 5, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(encoded, expected);

  // The decoder skips the vendor parameter.
  Bytes publication = minimal_record().to_pl_cdr_le().value();
  // Applied to a real encoding, the decoder still returns the record unchanged.
  ASSERT_TRUE(inject_pid_shm_locator(publication, Bytes(8, 1)).has_value());
  EXPECT_EQ(PublicationBuiltinTopicData::from_pl_cdr_le(publication).value(), minimal_record());

  struct Case {
    const char* name;
    Bytes encoded;
    std::size_t locator_size;
    const char* text;
  };
  // Too short: fewer than four octets. No sentinel: the last four octets are not a sentinel. Too
  // long: 65533 octets padded to four is 65536, which a 16-bit length cannot hold.
  const Case cases[] = {
      {"too short", {1, 0, 0}, 4, "inject_pid_shm_locator: bytes too short"},
      {"no sentinel", {0, 3, 0, 0, 1, 0, 4, 0}, 4, "inject_pid_shm_locator: missing PID_SENTINEL trailer"},
      {"locator too long", {1, 0, 0, 0}, 65533, "inject_pid_shm_locator: locator > u16::MAX"},
  };
  for (const auto& c : cases) {
    Bytes bytes = c.encoded;
    auto done = inject_pid_shm_locator(bytes, Bytes(c.locator_size, 1));
    ASSERT_FALSE(done.has_value()) << c.name;
    EXPECT_EQ(done.error(), WireError::malformed(c.text)) << c.name;
    // On every failure the buffer is left exactly as it was.
    EXPECT_EQ(bytes, c.encoded) << c.name;
  }
}

}  // namespace
