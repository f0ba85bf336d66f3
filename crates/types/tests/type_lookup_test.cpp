/*
 * Checks the type lookup messages built on type identifiers and type objects. Requests are decoded
 * from hand-built little-endian octets, where a failing identifier becomes a malformed error at
 * position 0 with a reason, while a short count keeps the reader's own error. Continuation points
 * are limited to 32 octets on read and cut to 32 on write. Replies are checked for exact layout,
 * round trips, and failure on every truncated prefix and on unknown envelope octets.
 */
#include "trellic/types/type_lookup/type_lookup.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "trellic/types/testing/test_support.hpp"
#include "trellic/types/testing/type_object_samples.hpp"

namespace {

using namespace trellic_types::type_lookup;
using namespace trellic_types::testing;
using trellic_cdr::DecodeErrorKind;

const ti::TypeIdentifier kInt32 = ti::Primitive{ti::PrimitiveKind::Int32};

// Four octets of v, least significant first, matching the little-endian readers used throughout.
Bytes le32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// announced is written as the count regardless of ids, so a count above the list's size makes
// input that ends early.
Bytes encode_identifiers(const std::vector<ti::TypeIdentifier>& ids, std::uint32_t announced) {
  BufferWriter writer(true);
  writer.write_u32(announced);
  for (const auto& id : ids) EXPECT_TRUE(id.encode_into(writer).has_value());
  return writer.take_bytes();
}

ti::TypeIdentifier nested(int levels) {
  ti::TypeIdentifier id = kInt32;
  for (int i = 0; i < levels; ++i) id = ti::PlainSequenceSmall{{}, 0, id};
  return id;
}

TEST(TypeLookupRequests, DecodeIdentifiersAndReportFailingOnes) {
  const std::vector<ti::TypeIdentifier> ids = {ti::EquivalenceHashMinimal{hash_of(1)}, kInt32,
                                               ti::EquivalenceHashComplete{hash_of(2)}};
  struct Case {
    const char* name;
    Bytes bytes;
    const char* types_reason;  // null: decodes to ids_read
    const char* dependencies_reason;
    std::size_t ids_read;
  };
    // The two requests name identifier failures differently: GetTypesRequest says "eof" when input
    // ends and "decode" when nesting is too deep, while GetTypeDependenciesRequest says "type_id"
    // for both.
    const Case cases[] = {
      {"empty", le32(0), nullptr, nullptr, 0},
      {"three", encode_identifiers(ids, 3), nullptr, nullptr, 3},
      {"three announced, two present", encode_identifiers({ids[0], ids[1]}, 3), "eof", "type_id", 0},
      {"nested too deep", encode_identifiers({nested(16)}, 1), "decode", "type_id", 0},
  };
  for (const auto& c : cases) {
    BufferReader types_reader(c.bytes, true);
    auto types = GetTypesRequest::decode_from(types_reader);
    if (c.types_reason == nullptr) {
      ASSERT_TRUE(types.has_value()) << c.name;
      EXPECT_EQ(types->type_ids, std::vector<ti::TypeIdentifier>(ids.begin(), ids.begin() + c.ids_read)) << c.name;
    } else {
      EXPECT_EQ(types.error(), DecodeError::malformed(0, c.types_reason)) << c.name;
    }
    Bytes dependency_bytes = c.bytes;
    // For "three", the u32 count and identifiers of 15, 1 and 15 octets make 35 octets, padded to
    // 36 before the u32 length 2 and the octets 7, 8.
    if (c.dependencies_reason == nullptr) {  // a continuation point after the identifiers
      dependency_bytes.resize((dependency_bytes.size() + 3) / 4 * 4, 0);
      for (std::uint8_t b : le32(2)) dependency_bytes.push_back(b);
      dependency_bytes.insert(dependency_bytes.end(), {7, 8});
    }
    BufferReader dependencies_reader(dependency_bytes, true);
    auto dependencies = GetTypeDependenciesRequest::decode_from(dependencies_reader);
    if (c.dependencies_reason == nullptr) {
      ASSERT_TRUE(dependencies.has_value()) << c.name;
      EXPECT_EQ(dependencies->type_ids.size(), c.ids_read);
      EXPECT_EQ(dependencies->continuation_point.bytes, (Bytes{7, 8})) << c.name;
    } else {
      EXPECT_EQ(dependencies.error(), DecodeError::malformed(0, c.dependencies_reason)) << c.name;
    }
  }
  // The count itself failing is the reader's own error.
  const Bytes short_count = {1, 0};
  BufferReader reader(short_count, true);
  EXPECT_EQ(GetTypesRequest::decode_from(reader).error(), DecodeError::unexpected_end(4, 0));
}

// The u32 length is checked against 32 before any data is read: 33 fails as unknown_kind(0) even
// with 36 octets behind it, while a length of 8 with only two octets fails reading the data at 4.
TEST(ContinuationPoint, AtMostThirtyTwoBytes) {
  struct Case {
    std::uint32_t length;
    std::size_t present;
    bool ok;
  };
  for (const Case c : {Case{0, 0, true}, Case{32, 32, true}, Case{33, 33, false}, Case{8, 7, false}}) {
    Bytes bytes = le32(c.length);
    bytes.resize(4 + c.present, 0xAB);
    BufferReader reader(bytes, true);
    auto point = ContinuationPoint::decode_from(reader);
    ASSERT_EQ(point.has_value(), c.ok) << c.length;
    if (c.ok) {
      EXPECT_EQ(point->bytes, Bytes(c.length, 0xAB));
    }
  }
  Bytes too_long = le32(33);
  too_long.resize(40, 0);
  BufferReader reader(too_long, true);
  EXPECT_EQ(ContinuationPoint::decode_from(reader).error(), DecodeError::unknown_kind(0));
  Bytes cut_short = le32(8);
  cut_short.resize(6, 0);
  BufferReader short_reader(cut_short, true);
  EXPECT_EQ(ContinuationPoint::decode_from(short_reader).error(), DecodeError::unexpected_end(8, 4));
}

// Layout is the u32 entry count; for each entry, its identifier and then, on the next four-octet
// boundary, its u32 size; finally the continuation point's u32 length and octets. The 40-octet
// point is written as length 32 and its first 32 octets.
TEST(GetTypeDependenciesReply, Layout) {
  struct Case {
    const char* name;
    GetTypeDependenciesReply reply;
    Bytes expected;
  };
  Bytes long_point(40);
  for (std::size_t i = 0; i < long_point.size(); ++i) long_point[i] = static_cast<std::uint8_t>(i);
  Bytes cut = {1, 0, 0, 0, 0x0D, 0, 0, 0, 9, 0, 0, 0, 32, 0, 0, 0};
  cut.insert(cut.end(), long_point.begin(), long_point.begin() + 32);
  const Case cases[] = {
      {"empty", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"one int32 of size 0", {{{kInt32, 0}}, {}}, {1, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"continuation point cut to 32", {{{ti::Primitive{ti::PrimitiveKind::UInt8}, 9}}, {long_point}}, cut},
  };
  for (const auto& c : cases) {
    BufferWriter writer(true);
    ASSERT_TRUE(c.reply.encode_into(writer).has_value()) << c.name;
    EXPECT_EQ(writer.bytes(), c.expected) << c.name;
  }
  BufferWriter writer(true);
  // An SCC with length 0 inside a reply stops encoding with the identifier's own error.
  const GetTypeDependenciesReply bad{{{ti::StronglyConnectedComponent{hash_of(0), 0, 0}, 1}}, {}};
  EXPECT_EQ(bad.encode_into(writer).error(), EncodeError{"SCC scc_length/scc_index invalid"});
}

TEST(GetTypesReply, RoundTripsEveryKindAndRejectsTruncationAndUnknownEnvelopes) {
  const GetTypesReply reply{all_samples()};
  BufferWriter writer(true);
  ASSERT_TRUE(reply.encode_into(writer).has_value());
  const Bytes bytes = writer.take_bytes();
  BufferReader reader(bytes, true);
  EXPECT_EQ(GetTypesReply::decode_from(reader).value(), reply);
  EXPECT_EQ(reader.remaining(), 0u);

  // The reply of a single object carries the same bytes as the object's own serialisation.
  const GetTypesReply single{{all_samples().front()}};
  BufferWriter single_writer(true);
  ASSERT_TRUE(single.encode_into(single_writer).has_value());
  Bytes expected = le32(1);
  const Bytes object_bytes = all_samples().front().to_bytes_le().value();
  expected.insert(expected.end(), object_bytes.begin(), object_bytes.end());
  EXPECT_EQ(single_writer.bytes(), expected);

  const auto samples = all_samples();
  const GetTypesReply few{{samples[0], samples[2], samples.back()}};
  BufferWriter few_writer(true);
  ASSERT_TRUE(few.encode_into(few_writer).has_value());
  const Bytes few_bytes = few_writer.take_bytes();
  // Every strict prefix, down to empty input, must fail rather than yield fewer objects.
  for (std::size_t length = 0; length < few_bytes.size(); ++length) {
    const Bytes prefix(few_bytes.begin(), few_bytes.begin() + static_cast<std::ptrdiff_t>(length));
    BufferReader prefix_reader(prefix, true);
    EXPECT_FALSE(GetTypesReply::decode_from(prefix_reader).has_value()) << length;
  }

  // 0xF3 is rejected as an envelope octet; a count of 2 with nothing after it fails asking for one
  // octet at 4, the first object's envelope.
  const Bytes unknown = {1, 0, 0, 0, 0xF3, 0x50};
  BufferReader unknown_reader(unknown, true);
  EXPECT_EQ(GetTypesReply::decode_from(unknown_reader).error(), DecodeError::unknown_kind(0xF3));
  const Bytes count_only = {2, 0, 0, 0};
  BufferReader count_reader(count_only, true);
  EXPECT_EQ(GetTypesReply::decode_from(count_reader).error(), DecodeError::unexpected_end(1, 4));
}

}  // namespace
