/*
 * Provides shared encode and decode helpers for type objects: counts, signed values, bounds, name
 * hashes, length-prefixed byte runs and optional values marked by a u32 presence flag. The codecs
 * for union member common data, verbatim placement text, applied annotations and the type and
 * member detail records are built on them. Every encoder writes fields in the order its decoder
 * reads them, and nested errors return early through TRELLIC_TYPES_READ and TRELLIC_TYPES_CHECK.
 * Decoding requires presence flags of 0 or 1, except for the last member annotation field, which
 * tolerates input that ends early.
 */
#include "trellic/types/type_object/common.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace trellic_types::type_object::common {

namespace {

// Indexed by the numeric value of VerbatimPlacement::Kind in text() and from_text, so the order
// must match the first four enumerators.
constexpr std::array<std::string_view, 4> kFixedPlacementTexts = {
    "BEFORE_DECLARATION", "AFTER_DECLARATION", "BEGIN_FILE", "END_FILE"};

// A u32 of 1 or 0 marks presence; the string follows only when present.
std::expected<void, EncodeError> write_optional_string(BufferWriter& writer, const std::optional<std::string>& text) {
  writer.write_u32(text ? 1 : 0);
  if (text) TRELLIC_TYPES_CHECK(writer.write_string(*text));
  return {};
}

// Mirrors write_optional_string, but a flag above 1 is an error rather than presence.
std::expected<std::optional<std::string>, DecodeError> read_strict_optional_string(BufferReader& reader) {
  bool present = false;
  TRELLIC_TYPES_READ(present, read_strict_presence(reader));
  if (!present) return std::optional<std::string>();
  std::string text;
  TRELLIC_TYPES_READ(text, reader.read_string());
  return std::optional<std::string>(std::move(text));
}

}  // namespace

// Counts travel as u32; a larger size fails with the caller's reason before anything is written.
std::expected<void, EncodeError> write_count(BufferWriter& writer, std::size_t count, const char* reason) {
  if (count > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(EncodeError{reason});
  writer.write_u32(static_cast<std::uint32_t>(count));
  return {};
}

// Reinterprets the u32 bits as signed. Example: 0xFFFFFFFF reads as -1, matching how encoders
// write negative labels through a u32 cast.
std::expected<std::int32_t, DecodeError> read_i32(BufferReader& reader) {
  std::uint32_t bits = 0;
  TRELLIC_TYPES_READ(bits, reader.read_u32());
  return static_cast<std::int32_t>(bits);
}

std::expected<void, EncodeError> encode_bounds(BufferWriter& writer, const std::vector<std::uint32_t>& bounds) {
  return encode_seq(writer, bounds, [](std::uint32_t bound, BufferWriter& w) -> std::expected<void, EncodeError> {
    w.write_u32(bound);
    return {};
  });
}

std::expected<std::vector<std::uint32_t>, DecodeError> decode_bounds(BufferReader& reader) {
  return decode_seq<std::uint32_t>(reader, [](BufferReader& r) { return r.read_u32(); });
}

// Writes the hash's octets with no length prefix; read_name_hash reads exactly four back.
void write_name_hash(BufferWriter& writer, const NameHash& hash) { writer.write_bytes(hash); }

std::expected<NameHash, DecodeError> read_name_hash(BufferReader& reader) {
  auto bytes = reader.read_bytes(4);
  if (!bytes) return std::unexpected(bytes.error());
  NameHash hash;
  std::copy(bytes->begin(), bytes->end(), hash.begin());
  return hash;
}

std::expected<void, EncodeError> write_byte_run(BufferWriter& writer, const Bytes& bytes, const char* reason) {
  TRELLIC_TYPES_CHECK(write_count(writer, bytes.size(), reason));
  writer.write_bytes(bytes);
  return {};
}

// Any u32 length is accepted; read_bytes fails if the input is shorter than the length claims.
std::expected<Bytes, DecodeError> read_byte_run(BufferReader& reader) {
  std::uint32_t length = 0;
  TRELLIC_TYPES_READ(length, reader.read_u32());
  auto bytes = reader.read_bytes(length);
  if (!bytes) return std::unexpected(bytes.error());
  return Bytes(bytes->begin(), bytes->end());
}

// Every identifier read through here starts a fresh nesting count at depth 0.
std::expected<TypeIdentifier, DecodeError> read_type_identifier(BufferReader& reader) {
  return TypeIdentifier::decode_with_depth(reader, 0);
}

std::expected<bool, DecodeError> read_strict_presence(BufferReader& reader) {
  std::uint32_t flag = 0;
  TRELLIC_TYPES_READ(flag, reader.read_u32());
  // Example: a flag of 2 fails with limit_exceeded(2, 1, 0) instead of being taken as present.
  if (flag > 1) return std::unexpected(DecodeError::limit_exceeded(flag, 1, 0));
  return flag == 1;
}

std::expected<void, EncodeError> CommonUnionMember::encode_into(BufferWriter& writer) const {
  writer.write_u32(member_id);
  writer.write_u16(member_flags);
  TRELLIC_TYPES_CHECK(type_id.encode_into(writer));
  TRELLIC_TYPES_CHECK(write_count(writer, label_seq.size(), "union label sequence length exceeds u32::MAX"));
  // Each label is written as the u32 bit pattern of its i32; read_i32 restores the sign on decode.
  for (std::int32_t label : label_seq) writer.write_u32(static_cast<std::uint32_t>(label));
  return {};
}

std::expected<CommonUnionMember, DecodeError> CommonUnionMember::decode_from(BufferReader& reader) {
  CommonUnionMember member;
  TRELLIC_TYPES_READ(member.member_id, reader.read_u32());
  TRELLIC_TYPES_READ(member.member_flags, reader.read_u16());
  TRELLIC_TYPES_READ(member.type_id, read_type_identifier(reader));
  std::uint32_t count = 0;
  TRELLIC_TYPES_READ(count, reader.read_u32());
  // remaining() / 4, the number of u32 labels the rest of the input could hold, is passed
  // alongside the wire count.
  trellic_foundation::reserve_bounded(member.label_seq, count, reader.remaining() / 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t label = 0;
    TRELLIC_TYPES_READ(label, read_i32(reader));
    member.label_seq.push_back(label);
  }
  return member;
}

std::string_view VerbatimPlacement::text() const {
  // Other carries its own text; each fixed kind maps to its table entry.
  if (kind == Kind::Other) return other;
  return kFixedPlacementTexts[static_cast<std::size_t>(kind)];
}

VerbatimPlacement VerbatimPlacement::from_text(std::string text) {
  for (std::size_t i = 0; i < kFixedPlacementTexts.size(); ++i) {
    // Only an exact, case-sensitive match picks a fixed kind; any other text becomes Other holding
    // that text, so text() returns it unchanged.
    if (text == kFixedPlacementTexts[i]) return VerbatimPlacement{static_cast<Kind>(i), {}};
  }
  return VerbatimPlacement{Kind::Other, std::move(text)};
}

std::expected<AppliedVerbatimAnnotation, DecodeError> AppliedVerbatimAnnotation::decode_from(BufferReader& reader) {
  std::string placement;
  TRELLIC_TYPES_READ(placement, reader.read_string());
  AppliedVerbatimAnnotation annotation;
  annotation.placement = VerbatimPlacement::from_text(std::move(placement));
  TRELLIC_TYPES_READ(annotation.language, reader.read_string());
  TRELLIC_TYPES_READ(annotation.text, reader.read_string());
  return annotation;
}

std::expected<void, EncodeError> AppliedBuiltinTypeAnnotations::encode_into(BufferWriter& writer) const {
  // The presence flag precedes three strings in the order AppliedVerbatimAnnotation::decode_from
  // reads them: placement, language, text.
  writer.write_u32(verbatim ? 1 : 0);
  if (!verbatim) return {};
  TRELLIC_TYPES_CHECK(writer.write_string(verbatim->placement.text()));
  TRELLIC_TYPES_CHECK(writer.write_string(verbatim->language));
  TRELLIC_TYPES_CHECK(writer.write_string(verbatim->text));
  return {};
}

std::expected<AppliedBuiltinTypeAnnotations, DecodeError> AppliedBuiltinTypeAnnotations::decode_from(
    BufferReader& reader) {
  AppliedBuiltinTypeAnnotations annotations;
  TRELLIC_TYPES_READ(annotations.verbatim,
                     read_first_of_n<AppliedVerbatimAnnotation>(reader, AppliedVerbatimAnnotation::decode_from));
  return annotations;
}

std::expected<void, EncodeError> AppliedAnnotation::encode_into(BufferWriter& writer) const {
  TRELLIC_TYPES_CHECK(annotation_typeid.encode_into(writer));
  // Each parameter is its name hash followed by a length-prefixed value.
  return encode_seq(writer, param_seq, [](const AppliedAnnotationParameter& parameter, BufferWriter& w) {
    write_name_hash(w, parameter.paramname_hash);
    return write_byte_run(w, parameter.value, "annotation parameter value exceeds u32::MAX bytes");
  });
}

std::expected<AppliedAnnotation, DecodeError> AppliedAnnotation::decode_from(BufferReader& reader) {
  AppliedAnnotation annotation;
  TRELLIC_TYPES_READ(annotation.annotation_typeid, read_type_identifier(reader));
  TRELLIC_TYPES_READ(annotation.param_seq,
                     decode_seq<AppliedAnnotationParameter>(
                         reader, [](BufferReader& r) -> std::expected<AppliedAnnotationParameter, DecodeError> {
                           AppliedAnnotationParameter parameter;
                           TRELLIC_TYPES_READ(parameter.paramname_hash, read_name_hash(r));
                           TRELLIC_TYPES_READ(parameter.value, read_byte_run(r));
                           return parameter;
                         }));
  return annotation;
}

std::expected<void, EncodeError> OptionalAppliedAnnotationSeq::encode_into(const AppliedAnnotationSeq& annotations,
                                                                          BufferWriter& writer) {
  // Absent writes only a 0 flag; present writes 1, then the counted sequence.
  writer.write_u32(annotations ? 1 : 0);
  if (!annotations) return {};
  return encode_seq(writer, *annotations);
}

std::expected<AppliedAnnotationSeq, DecodeError> OptionalAppliedAnnotationSeq::decode_from(BufferReader& reader) {
  return read_first_of_n<std::vector<AppliedAnnotation>>(
      reader, [](BufferReader& r) { return decode_seq<AppliedAnnotation>(r); });
}

std::expected<void, EncodeError> AppliedBuiltinMemberAnnotations::encode_into(BufferWriter& writer) const {
  constexpr const char* kValueTooLong = "annotation value exceeds u32::MAX";
  TRELLIC_TYPES_CHECK(write_optional_string(writer, unit));
  // min and max share one layout: a presence flag, then a length-prefixed byte run when present.
  for (const auto* run : {&min, &max}) {
    writer.write_u32(*run ? 1 : 0);
    if (*run) TRELLIC_TYPES_CHECK(write_byte_run(writer, **run, kValueTooLong));
  }
  TRELLIC_TYPES_CHECK(write_optional_string(writer, hash_id));
  // trailing_text is written last, after hash_id, because decode_from reads it leniently at the
  // end.
  return write_optional_string(writer, trailing_text);
}

std::expected<std::optional<Bytes>, DecodeError> AppliedBuiltinMemberAnnotations::read_opt_bytes(
    BufferReader& reader) {
  // Like read_strict_optional_string but for a byte run, so a flag above 1 is an error.
  bool present = false;
  TRELLIC_TYPES_READ(present, read_strict_presence(reader));
  if (!present) return std::optional<Bytes>();
  Bytes bytes;
  TRELLIC_TYPES_READ(bytes, read_byte_run(reader));
  return std::optional<Bytes>(std::move(bytes));
}

std::expected<AppliedBuiltinMemberAnnotations, DecodeError> AppliedBuiltinMemberAnnotations::decode_from(
    BufferReader& reader) {
  AppliedBuiltinMemberAnnotations annotations;
  TRELLIC_TYPES_READ(annotations.unit, read_strict_optional_string(reader));
  TRELLIC_TYPES_READ(annotations.min, read_opt_bytes(reader));
  TRELLIC_TYPES_READ(annotations.max, read_opt_bytes(reader));
  TRELLIC_TYPES_READ(annotations.hash_id, read_strict_optional_string(reader));
  // The trailing member is optional in the stricter sense: older producers end
  // here, so whatever cannot be read leaves it absent.
  if (reader.remaining() >= 4) {
    auto flag = reader.read_u32();
    // A flag other than 1, a failed flag read or a failed string read all leave trailing_text
    // empty and still return success.
    if (flag && *flag == 1) {
      auto text = reader.read_string();
      if (text) annotations.trailing_text = std::move(*text);
    }
  }
  return annotations;
}

// Type detail order is built-in annotations, custom annotations, then name; member detail puts the
// name first instead.
std::expected<void, EncodeError> CompleteTypeDetail::encode_into(BufferWriter& writer) const {
  TRELLIC_TYPES_CHECK(ann_builtin.encode_into(writer));
  TRELLIC_TYPES_CHECK(OptionalAppliedAnnotationSeq::encode_into(ann_custom, writer));
  return writer.write_string(type_name);
}

std::expected<CompleteTypeDetail, DecodeError> CompleteTypeDetail::decode_from(BufferReader& reader) {
  CompleteTypeDetail detail;
  TRELLIC_TYPES_READ(detail.ann_builtin, AppliedBuiltinTypeAnnotations::decode_from(reader));
  TRELLIC_TYPES_READ(detail.ann_custom, OptionalAppliedAnnotationSeq::decode_from(reader));
  TRELLIC_TYPES_READ(detail.type_name, reader.read_string());
  return detail;
}

std::expected<void, EncodeError> CompleteMemberDetail::encode_into(BufferWriter& writer) const {
  TRELLIC_TYPES_CHECK(writer.write_string(name));
  TRELLIC_TYPES_CHECK(ann_builtin.encode_into(writer));
  return OptionalAppliedAnnotationSeq::encode_into(ann_custom, writer);
}

// Name first, then built-in and custom annotations, mirroring encode_into.
std::expected<CompleteMemberDetail, DecodeError> CompleteMemberDetail::decode_from(BufferReader& reader) {
  CompleteMemberDetail detail;
  TRELLIC_TYPES_READ(detail.name, reader.read_string());
  TRELLIC_TYPES_READ(detail.ann_builtin, AppliedBuiltinMemberAnnotations::decode_from(reader));
  TRELLIC_TYPES_READ(detail.ann_custom, OptionalAppliedAnnotationSeq::decode_from(reader));
  return detail;
}

}  // namespace trellic_types::type_object::common
