/*
 * Checks the serialisation of minimal and complete type objects and of the annotation structures
 * inside them. Fixed examples pin exact little-endian octets. Every sample from all_samples is
 * round-tripped in both byte orders at four alignments and must fail on each truncated prefix.
 * Other tests pin exact decode errors and the nesting limit applied to each nested identifier.
 * They also pin padding ignored on read and zeroed on write, encode errors from invalid nested
 * identifiers, how presence flags of builtin annotations are read, verbatim placements and
 * applied-annotation layout.
 */
#include "trellic/types/type_object/type_object.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trellic/types/testing/test_support.hpp"
#include "trellic/types/testing/type_object_samples.hpp"

namespace {

using namespace trellic_types::testing;
using trellic_cdr::DecodeError;
using trellic_cdr::DecodeErrorKind;
using trellic_cdr::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_object::CompleteTypeObject;
using trellic_types::type_object::MinimalTypeObject;
using trellic_types::type_object::TypeObject;

const ti::TypeIdentifier kInt32 = ti::Primitive{ti::PrimitiveKind::Int32};

Bytes le32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Decodes T from the start of bytes in little-endian order, without checking that all input was
// used.
template <typename T>
std::expected<T, DecodeError> decode(const Bytes& bytes) {
  BufferReader reader(bytes, true);
  return T::decode_from(reader);
}

// Encoded, the example is envelope 0xF1 and kind 0x50, the u16 0x0001 at 2, the None base at 4,
// pad octets 5 to 7, the member count at 8, then the member's u32 1 at 12, u16 0 at 16, the Int32
// octet 0x04 at 18 and the four octets A1 to A4 unaligned at 19, 23 octets in all.
const MinimalTypeObject kMinimalExample{
    minimal::MinimalStructType{0x0001, ti::None{}, {{1, 0, kInt32, {0xA1, 0xA2, 0xA3, 0xA4}}}}};
const Bytes kMinimalExampleBytes = {0xF1, 0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xA1, 0xA2, 0xA3, 0xA4};

TEST(TypeObject, WorkedExamplesMatchByteForByte) {
  EXPECT_EQ(TypeObject{kMinimalExample}.to_bytes_le().value(), kMinimalExampleBytes);

  // Strings are a u32 length counting the terminator, then the text padded to four, so "S" becomes
  // length 2 and {0x53, 0, 0, 0}; the remaining u32 zeros stand for the empty and absent parts,
  // bringing the total to 68.
  const CompleteTypeObject complete_struct{complete::CompleteStructType{
      0x0001, {ti::None{}, {{}, std::nullopt, "S"}}, {{1, 0, kInt32, {"x", {}, std::nullopt}}}}};
  const Bytes complete_bytes = concat({
      {0xF2, 0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
      le32(0), le32(0), le32(2), {0x53, 0x00, 0x00, 0x00},
      le32(1), le32(1), {0x00, 0x00, 0x04, 0x00},
      le32(2), {0x78, 0x00, 0x00, 0x00},
      le32(0), le32(0), le32(0), le32(0), le32(0), le32(0),
  });
  ASSERT_EQ(complete_bytes.size(), 68u);
  EXPECT_EQ(TypeObject{complete_struct}.to_bytes_le().value(), complete_bytes);

  for (const auto& [object, bytes] : {std::pair{TypeObject{kMinimalExample}, kMinimalExampleBytes},
                                      std::pair{TypeObject{complete_struct}, complete_bytes}}) {
    BufferReader reader(bytes, true);
    EXPECT_EQ(TypeObject::decode_from(reader).value(), object);
    EXPECT_EQ(reader.remaining(), 0u);
  }

  // A complete sequence's bound sits right after its flags, before the detail;
  // a body opening with a u16 puts it at offset 2.
  const Bytes sequence =
      TypeObject{CompleteTypeObject{complete::CompleteSequenceType{0x0102, 0xAABBCCDD, {}, {}}}}.to_bytes_le().value();
  // The flags 0x0102 appear little-endian at 2 and 3 and the bound 0xAABBCCDD at 4, with nothing
  // between.
  EXPECT_EQ(Bytes(sequence.begin(), sequence.begin() + 8), (Bytes{0xF2, 0x60, 0x02, 0x01, 0xDD, 0xCC, 0xBB, 0xAA}));
}

// Filler 0xEE before the object shifts every aligned field; the reader skips the filler and must
// finish exactly at the end.
TEST(TypeObject, EveryKindRoundTripsInBothByteOrdersAtEveryAlignment) {
  for (const TypeObject& object : all_samples()) {
    for (bool little : {true, false}) {
      for (std::size_t offset = 0; offset < 4; ++offset) {
        BufferWriter writer(little);
        for (std::size_t i = 0; i < offset; ++i) writer.write_u8(0xEE);
        ASSERT_TRUE(object.encode_into(writer).has_value());
        const Bytes bytes = writer.take_bytes();
        BufferReader reader(bytes, little);
        ASSERT_TRUE(reader.read_bytes(offset).has_value());
        auto decoded = TypeObject::decode_from(reader);
        ASSERT_TRUE(decoded.has_value()) << "offset " << offset;
        EXPECT_EQ(*decoded, object) << "offset " << offset << " little " << little;
        EXPECT_EQ(reader.remaining(), 0u);
      }
    }
  }
}

// Every prefix shorter than the full encoding, including the empty one, must give an error.
TEST(TypeObject, EveryTruncatedPrefixFailsWithAnError) {
  for (const TypeObject& object : all_samples()) {
    const Bytes bytes = object.to_bytes_le().value();
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      BufferReader reader(prefix, true);
      EXPECT_FALSE(TypeObject::decode_from(reader).has_value()) << length << " of " << bytes.size();
    }
  }
}

TEST(TypeObject, DecodeFailures) {
  // Minimal objects are decoded from the kind octet, without an envelope. The count of 1000000 at
  // 8 is followed by only 40 zero octets, and members are read one at a time: each is a u32, a
  // u16, a one-octet None identifier and four octets. Members start at 12, 24, 36 and 48, and the
  // fourth fails reading its u16 at 52.
  Bytes many_members = {0x50, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  many_members = concat({many_members, le32(1000000), Bytes(40, 0)});
  // The count of 1000000 at 20 is followed by two u32 labels at 24 and 28, so the third fails
  // asking for four octets at 32.
  const Bytes many_labels = concat({{0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, le32(1), le32(1),
                                    {0x00, 0x00, 0x04, 0x00}, le32(1000000), le32(1), le32(2)});
  const Bytes empty_parameter_name =
      concat({{0x42, 0x00, 0x00, 0x00}, le32(1), le32(7), {0x00, 0x00, 0x04, 0x00}, le32(0)});
  struct Case {
    const char* name;
    bool complete;
    Bytes bytes;
    DecodeError expected;
  };
  // The minimal and complete decoders take only kind octets, so 0xF1 is an unknown kind there;
  // only TypeObject reads the envelope, and it rejects 0xF3 below.
  const Case cases[] = {
      {"empty", false, {}, DecodeError::unexpected_end(1, 0)},
      {"unknown kind", false, {0x53, 0, 0, 0}, DecodeError::unknown_kind(0x53)},
      {"envelope octet in kind position", false, {0xF1, 0x50}, DecodeError::unknown_kind(0xF1)},
      {"unknown complete kind", true, {0x63}, DecodeError::unknown_kind(0x63)},
      {"alias ends after its kind", false, {0x30}, DecodeError::unexpected_end(1, 1)},
      {"member count beyond the data", false, many_members, DecodeError::unexpected_end(2, 52)},
      {"label count beyond the data", false, many_labels, DecodeError::unexpected_end(4, 32)},
      {"empty annotation parameter name", false, empty_parameter_name,
       DecodeError::malformed(15, "length must be > 0 (null terminator required)")},
  };
  for (const auto& c : cases) {
    BufferReader reader(c.bytes, true);
    const auto error = c.complete ? CompleteTypeObject::decode_from(reader).error()
                                  : MinimalTypeObject::decode_from(reader).error();
    EXPECT_EQ(error, c.expected) << c.name;
  }
  const Bytes bad_envelope = {0xF3, 0x50};
  BufferReader envelope(bad_envelope, true);
  EXPECT_EQ(TypeObject::decode_from(envelope).error(), DecodeError::unknown_kind(0xF3));
}

TEST(TypeObject, IdentifierNestingIsLimitedPerNestedIdentifier) {
  // A sequence kind whose element is 16 nested plain sequences: the limit
  // counts from the element itself, not from the object.
  auto nested = [](int levels) {
    ti::TypeIdentifier id = kInt32;
    for (int i = 0; i < levels; ++i) id = ti::PlainSequenceSmall{{}, 0, id};
    return id;
  };
  // Fifteen sequences over Int32 make sixteen levels and decode; one more exceeds the limit even
  // though the sequence kind wraps the identifier.
  const Bytes ok = TypeObject{MinimalTypeObject{minimal::MinimalSequenceType{0, 0, 0, nested(15)}}}.to_bytes_le().value();
  BufferReader ok_reader(ok, true);
  EXPECT_TRUE(TypeObject::decode_from(ok_reader).has_value());
  const Bytes deep = TypeObject{MinimalTypeObject{minimal::MinimalSequenceType{0, 0, 0, nested(16)}}}.to_bytes_le().value();
  BufferReader deep_reader(deep, true);
  EXPECT_EQ(TypeObject::decode_from(deep_reader).error().kind, DecodeErrorKind::LimitExceeded);
}

// Octets 5 to 7 are padding after the one-octet base; 0xEE there still decodes to the same object,
// and encoding writes zeros back, reproducing the example.
TEST(TypeObject, AlignmentBytesAreSkippedUnreadAndWrittenAsZero) {
  Bytes dirty = kMinimalExampleBytes;
  dirty[5] = dirty[6] = dirty[7] = 0xEE;
  BufferReader reader(dirty, true);
  const TypeObject decoded = TypeObject::decode_from(reader).value();
  EXPECT_EQ(decoded, TypeObject{kMinimalExample});
  EXPECT_EQ(decoded.to_bytes_le().value(), kMinimalExampleBytes);
}

// The invalid SCC sits in a struct member, in a map's nested identifier and in an annotation of a
// complete type detail; each time to_bytes_le returns only the identifier's error.
TEST(TypeObject, EncodingFailsOnAnInvalidNestedIdentifierWithoutBytes) {
  const ti::TypeIdentifier bad = ti::StronglyConnectedComponent{hash_of(0), 0, 0};
  const TypeObject objects[] = {
      {MinimalTypeObject{minimal::MinimalStructType{0, ti::None{}, {{1, 0, bad, {}}}}}},
      {CompleteTypeObject{complete::CompleteMapType{0, 0, {}, {}, {0, bad, {}, std::nullopt}}}},
      {CompleteTypeObject{complete::CompleteStructType{0, {ti::None{}, {{}, std::vector<common::AppliedAnnotation>{{bad, {}}}, "S"}}, {}}}},
  };
  for (const auto& object : objects) {
    auto bytes = object.to_bytes_le();
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), EncodeError{"SCC scc_length/scc_index invalid"});
  }
}

// The four octets dropped by verbatim_bytes are the presence flag; for the verbatim annotation a
// flag of n reads n values, keeps the first and consumes all.
TEST(BuiltinAnnotations, PresenceFlagsAreReadInTheirManner) {
  const common::AppliedVerbatimAnnotation first{common::VerbatimPlacement::from_text("END_FILE"), "c", "one"};
  const common::AppliedVerbatimAnnotation second{common::VerbatimPlacement::from_text("x"), "d", "two"};
  auto verbatim_bytes = [](const common::AppliedVerbatimAnnotation& annotation) {
    BufferWriter writer(true);
    EXPECT_TRUE(common::AppliedBuiltinTypeAnnotations{annotation}.encode_into(writer).has_value());
    Bytes bytes = writer.take_bytes();
    return Bytes(bytes.begin() + 4, bytes.end());  // without the flag
  };
  // First-of-n: every value is decoded, the first is kept.
  const Bytes verbatim_twice = concat({le32(2), verbatim_bytes(first), verbatim_bytes(second)});
  BufferReader verbatim_reader(verbatim_twice, true);
  EXPECT_EQ(common::AppliedBuiltinTypeAnnotations::decode_from(verbatim_reader).value().verbatim, first);
  EXPECT_EQ(verbatim_reader.remaining(), 0u);

  // Inside a complete type detail a flag of 3 reads three verbatim values, then the next flag 0
  // and the name "T" with its terminator.
  const Bytes three_in_detail = concat({le32(3), verbatim_bytes(first), verbatim_bytes(second), verbatim_bytes(second),
                                        le32(0), le32(2), {'T', 0}});
  EXPECT_EQ(decode<common::CompleteTypeDetail>(three_in_detail).value(),
            (common::CompleteTypeDetail{{first}, std::nullopt, "T"}));

  // A sequence flag of 2 reads two sequences, the first holding one annotation (None identifier,
  // pad, zero parameters) and the second empty, and keeps the first.
  const Bytes annotation_seq_twice = concat({le32(2), le32(1), {0x00, 0, 0, 0}, le32(0), le32(0)});
  BufferReader seq_reader(annotation_seq_twice, true);
  EXPECT_EQ(common::OptionalAppliedAnnotationSeq::decode_from(seq_reader).value(),
            (common::AppliedAnnotationSeq{std::vector<common::AppliedAnnotation>{{ti::None{}, {}}}}));
  EXPECT_EQ(seq_reader.remaining(), 0u);

  // Strict: anything but 0 and 1 fails, in each of the four strict members.
  for (std::size_t member = 0; member < 4; ++member) {
    for (std::uint32_t flag : {2u, 3u}) {
      Bytes bytes;
      // Members before the tested one get absent flags of 0, and sixteen zero octets follow the
      // bad flag, so the error is the flag value itself, not a lack of input.
      for (std::size_t i = 0; i < member; ++i) bytes = concat({bytes, le32(0)});
      bytes = concat({bytes, le32(flag), Bytes(16, 0)});
      EXPECT_EQ(decode<common::AppliedBuiltinMemberAnnotations>(bytes).error(), DecodeError::limit_exceeded(flag, 1, 0))
          << "member " << member;
    }
  }
}

TEST(BuiltinAnnotations, TrailingTextIsReadLeniently) {
  // Four absent u32 flags, 16 octets, come before the optional trailing text.
  const Bytes four_absent = concat({le32(0), le32(0), le32(0), le32(0)});
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::string> trailing;
    std::size_t consumed;
  };
  // A flag of 1 with a full string reads to 27. Input ending, or fewer than four octets left,
  // gives none without consuming. A length beyond the data gives none after flag and length,
  // stopping at 24. Any other flag gives none after the flag alone, at 20.
  const Case cases[] = {
      {"input ends after hash_id", four_absent, std::nullopt, 16},
      {"fewer than four bytes left", concat({four_absent, {1, 0, 0}}), std::nullopt, 16},
      {"present", concat({four_absent, le32(1), le32(3), {'a', 'b', 0}}), "ab", 27},
      {"truncated string", concat({four_absent, le32(1), le32(10), {'a', 'b'}}), std::nullopt, 24},
      {"flag other than one", concat({four_absent, le32(2), le32(3), {'a', 'b', 0}}), std::nullopt, 20},
  };
  for (const auto& c : cases) {
    BufferReader reader(c.bytes, true);
    auto decoded = common::AppliedBuiltinMemberAnnotations::decode_from(reader);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded->trailing_text, c.trailing) << c.name;
    EXPECT_EQ(reader.position(), c.consumed) << c.name;
  }
}

TEST(BuiltinAnnotations, PlacementsAreRecognisedByExactText) {
  using Kind = common::VerbatimPlacement::Kind;
  struct Case {
    const char* text;
    Kind kind;
  };
  // Only the exact upper-case texts map to the four named kinds; changed case, a trailing space or
  // empty text give Other, and the original text survives an encode and decode.
  const Case cases[] = {{"BEFORE_DECLARATION", Kind::BeforeDeclaration},
                        {"AFTER_DECLARATION", Kind::AfterDeclaration},
                        {"BEGIN_FILE", Kind::BeginFile},
                        {"END_FILE", Kind::EndFile},
                        {"Begin_File", Kind::Other},
                        {"BEGIN_FILE ", Kind::Other},
                        {"", Kind::Other}};
  for (const auto& c : cases) {
    const common::AppliedVerbatimAnnotation annotation{common::VerbatimPlacement::from_text(c.text), "", ""};
    EXPECT_EQ(annotation.placement.kind, c.kind) << c.text;
    BufferWriter writer(true);
    ASSERT_TRUE(common::AppliedBuiltinTypeAnnotations{annotation}.encode_into(writer).has_value());
    const Bytes bytes = writer.take_bytes();
    BufferReader reader(bytes, true);
    auto decoded = common::AppliedBuiltinTypeAnnotations::decode_from(reader).value();
    EXPECT_EQ(decoded.verbatim->placement.kind, c.kind) << c.text;
    EXPECT_EQ(decoded.verbatim->placement.text(), c.text);
  }
}

TEST(AppliedAnnotation, ParameterHashesAreUnalignedAndValueLengthsAligned) {
  // Name hashes are four raw octets without alignment while value lengths are u32 on four-octet
  // boundaries: the first value ends at 19, the second hash fills 19 to 22, one pad octet follows
  // and the length 1 sits at 24.
  const common::AppliedAnnotation annotation{ti::None{}, {{{1, 2, 3, 4}, {9, 9, 9}}, {{5, 6, 7, 8}, {7}}}};
  BufferWriter writer(true);
  ASSERT_TRUE(annotation.encode_into(writer).has_value());
  const Bytes expected = concat({{0x00, 0, 0, 0}, le32(2), {1, 2, 3, 4}, le32(3), {9, 9, 9},
                                 {5, 6, 7, 8}, {0}, le32(1), {7}});
  EXPECT_EQ(writer.bytes(), expected);
  EXPECT_EQ(decode<common::AppliedAnnotation>(expected).value(), annotation);
  // A value longer than the data fails at the position after its length.
  const Bytes short_value = concat({{0x00, 0, 0, 0}, le32(1), {1, 2, 3, 4}, le32(50), {1}});
  EXPECT_EQ(decode<common::AppliedAnnotation>(short_value).error(), DecodeError::unexpected_end(50, 16));
}

}  // namespace
