/*
 * Checks that a type lookup server's answer, passed through encode_reply_datagram, becomes a
 * datagram holding one DATA addressed back to the requester. handle_request turns a request DATA
 * and the requester's locator into an answer. encode_reply_datagram then returns an error when the
 * reply or the datagram cannot be encoded, an empty optional when there is nothing to send, and
 * otherwise the datagram. A reply uses the reply writer and reader entity ids and echoes the
 * request's writer sequence number. Its payload is an encapsulation header followed by the encoded
 * reply.
 */
#include "trellic/discovery/type_lookup/reply_datagram.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "type_lookup/entity_ids.hpp"
#include "type_lookup/payload.hpp"
#include "trellic/discovery/type_lookup/server.hpp"
#include "trellic/discovery/testing/type_lookup/type_lookup_fixtures.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/types/testing/type_object_samples.hpp"

namespace trellic_discovery::type_lookup {
namespace {

using namespace trellic_discovery::type_lookup::testing;
using server::TypeLookupServer;
using trellic_rtps::submessages::DataSubmessage;
using trellic_types::testing::complete_samples;
using trellic_types::testing::hash_of;

// Prefix placed in every reply datagram's header; sole_data checks that it comes back unchanged.
const GuidPrefix kLocalPrefix{{0x01, 0xF0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
const Locator kRequester = Locator::udp_v4({127, 0, 0, 1}, 7413);

// The one DATA of a reply datagram, after checking its header and target.
DataSubmessage sole_data(const OutboundDatagram& datagram) {
  // The reply must target exactly the requester's locator and no other.
  EXPECT_EQ(*datagram.targets, std::vector<Locator>{kRequester});
  const auto parsed = trellic_rtps::datagram::decode_datagram(datagram.bytes);
  EXPECT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->guid_prefix, kLocalPrefix);
  EXPECT_EQ(parsed->vendor_id, trellic_rtps::wire_types::kTrellicVendorId);
  EXPECT_EQ(parsed->version, (trellic_rtps::wire_types::ProtocolVersion{2, 5}));
  EXPECT_EQ(parsed->submessages.size(), 1u);
  // std::get throws if the only submessage is not a DATA, which fails the test.
  return std::get<DataSubmessage>(parsed->submessages.at(0));
}

TEST(TypeLookupReplyDatagram, EmptyRegistryAnswersEachRequestKindAtOnce) {
  const TypeLookupServer server;
  struct Case {
    std::string name;
    Bytes request;
    Bytes reply_payload;
  };
  // With nothing registered, getTypes is answered with the header plus four zero octets and
  // getTypeDependencies with the header plus eight zero octets, so both kinds get a reply rather
  // than none.
  const std::vector<Case> cases = {
      {"getTypes", request_payload({minimal_id(hash_of(1))}), {0, 1, 0, 0, 0, 0, 0, 0}},
      {"getTypeDependencies", request_payload({minimal_id(hash_of(1))}, Bytes{}),
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This sequence number uses bits above the lower 32, so seeing it echoed in the reply shows
    // that both halves are carried.
    const auto answer = server.handle_request(data_with_payload(c.request, 0x1'0000'0005), kRequester);
    ASSERT_TRUE(answer.has_value());
    const auto datagram = encode_reply_datagram(*answer, kLocalPrefix);
    ASSERT_TRUE(datagram.has_value() && datagram->has_value());
    const auto data = sole_data(**datagram);
    EXPECT_EQ(data.reader_id, entity_ids::kReplyReader);
    EXPECT_EQ(data.writer_id, entity_ids::kReplyWriter);
    EXPECT_EQ(data.writer_sn, 0x1'0000'0005);
    EXPECT_FALSE(data.inline_qos.has_value());
    EXPECT_FALSE(data.key_flag);
    EXPECT_EQ(Bytes(data.payload.span().begin(), data.payload.span().end()), c.reply_payload);
  }
}

TEST(TypeLookupReplyDatagram, FoundTypesTravelBackDecodable) {
  TypeLookupServer server;
  server.registry.minimal[hash_of(1)] = struct_of({ti::Primitive{ti::PrimitiveKind::Int64}});
  server.registry.complete[hash_of(2)] = complete_samples().at(3);
  const auto answer = server.handle_request(
      data_with_payload(request_payload({minimal_id(hash_of(1)), complete_id(hash_of(2))}), 11), kRequester);
  ASSERT_TRUE(answer.has_value());
  const auto datagram = encode_reply_datagram(*answer, kLocalPrefix);
  ASSERT_TRUE(datagram.has_value() && datagram->has_value());

  const auto data = sole_data(**datagram);
  const auto payload = data.payload.span();
  ASSERT_GE(payload.size(), 4u);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 4), (Bytes{0, 1, 0, 0}));
  // The body after the four-octet header decodes back to both registered objects, in the order
  // they were requested.
  trellic_cdr::buffer::BufferReader reader(payload.subspan(4), true);
  const auto reply = trellic_types::type_lookup::GetTypesReply::decode_from(reader);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->types, (std::vector<trellic_types::type_object::TypeObject>{
                              {server.registry.minimal.at(hash_of(1))}, {server.registry.complete.at(hash_of(2))}}));
}

// A request that names a type and carries a continuation point asks for
// the type's dependencies, not for the type itself.
TEST(TypeLookupReplyDatagram, DependencyRequestIsAnsweredWithDependencies) {
  TypeLookupServer server;
  server.registry.minimal[hash_of(1)] = struct_of({minimal_id(hash_of(2))});
  server.registry.minimal[hash_of(2)] = struct_of({ti::Primitive{ti::PrimitiveKind::Int64}});
  const auto answer =
      server.handle_request(data_with_payload(request_payload({minimal_id(hash_of(1))}, Bytes{}), 12), kRequester);
  ASSERT_TRUE(answer.has_value());
  const auto datagram = encode_reply_datagram(*answer, kLocalPrefix);
  ASSERT_TRUE(datagram.has_value() && datagram->has_value());

  // The dependency's reported size is the length of its TypeObject's little-endian encoding.
  const auto size = trellic_types::type_object::TypeObject{server.registry.minimal.at(hash_of(2))}.to_bytes_le();
  ASSERT_TRUE(size.has_value());
  const trellic_types::type_lookup::GetTypeDependenciesReply expected{
      {{minimal_id(hash_of(2)), static_cast<std::uint32_t>(size->size())}}, {}};
  trellic_cdr::buffer::BufferWriter writer(true);
  // The expected payload is kReplyEncapsulation followed by the encoded reply, compared octet for
  // octet with what was sent.
  writer.write_bytes(kReplyEncapsulation);
  ASSERT_TRUE(expected.encode_into(writer).has_value());
  const auto data = sole_data(**datagram);
  EXPECT_EQ(data.writer_sn, 12);
  EXPECT_EQ(Bytes(data.payload.span().begin(), data.payload.span().end()), writer.bytes());
}

TEST(TypeLookupReplyDatagram, FailuresSendNothing) {
  TypeLookupServer server;
  // A struct whose only member is a StronglyConnectedComponent reference cannot be encoded as a
  // reply, so handle_request succeeds but encoding yields ReplyEncodeFailed.
  server.registry.minimal[hash_of(1)] = struct_of({ti::StronglyConnectedComponent{hash_of(9), 1, 5}});
  auto huge = complete_samples().at(2);
  // A 40000-character type name makes this object large; asking for it twice pushes the reply past
  // what a single DATA holds.
  std::get<trellic_types::type_object::complete::CompleteStructType>(huge.kind).header.detail.type_name =
      std::string(40000, 'n');
  server.registry.complete[hash_of(2)] = huge;

  struct Case {
    std::string name;
    Bytes request;
    TypeLookupError error;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"object that does not encode", request_payload({minimal_id(hash_of(1))}), TypeLookupError::ReplyEncodeFailed,
       "type_lookup reply encode failed"},
      {"reply beyond one DATA", request_payload({complete_id(hash_of(2)), complete_id(hash_of(2))}),
       TypeLookupError::ReplyDatagramEncodeFailed, "type_lookup reply datagram encode failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = server.handle_request(data_with_payload(c.request), kRequester);
    ASSERT_TRUE(answer.has_value());
    const auto datagram = encode_reply_datagram(*answer, kLocalPrefix);
    ASSERT_FALSE(datagram.has_value());
    EXPECT_EQ(datagram.error(), c.error);
    EXPECT_STREQ(error_text(datagram.error()), c.text);
  }

  // A single octet after the encapsulation header is too short to be a request, so handle_request
  // fails before any reply exists.
  const auto malformed = server.handle_request(data_with_payload({0x00, 0x01, 0x00, 0x00, 0x01}), kRequester);
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error(), TypeLookupError::MalformedRequest);

  Locator elsewhere = kRequester;
  elsewhere.kind = 2;  // UDPv6
  // A requester whose locator has kind 2 still gets an answer, but encoding yields an empty
  // optional: nothing is sent and no error is reported.
  const auto answer = server.handle_request(data_with_payload(request_payload({})), elsewhere);
  ASSERT_TRUE(answer.has_value());
  const auto datagram = encode_reply_datagram(*answer, kLocalPrefix);
  ASSERT_TRUE(datagram.has_value());
  EXPECT_FALSE(datagram->has_value());
}

}  // namespace
}  // namespace trellic_discovery::type_lookup
