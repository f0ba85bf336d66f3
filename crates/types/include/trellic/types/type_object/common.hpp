#pragma once

// What the minimal and complete type-object codecs share: counted sequences
// with bounded reservation, presence flags, name hashes, byte runs, union
// members, applied annotations and the complete type and member details.
//
// Layout rules: plain CDR fields in declaration order, u16 aligned to 2 and u32
// to 4 from the start of the buffer, no length headers; a sequence is a u32
// count and its elements; an optional member is a u32 presence flag and, when
// present, its value.

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "trellic/cdr/buffer.hpp"
#include "trellic/cdr/error.hpp"
#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/types/type_identifier.hpp"
#include "trellic/types/type_object/codec_macros.hpp"

namespace trellic_types::type_object::common {

using trellic_cdr::DecodeError;
using trellic_cdr::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

// A member's or parameter's name hash: carried as its producer wrote it, never computed.
using NameHash = std::array<std::uint8_t, 4>;
using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kSequenceTooLong = "sequence length exceeds u32::MAX";

// The kind octets of type objects, minimal and complete alike, in the order of
// the kinds in their variants: alias, annotation, struct, union, bitset,
// sequence, array, map, enumerated, bitmask.
inline constexpr std::array<std::uint8_t, 10> kKindOctets = {0x30, 0x42, 0x50, 0x51, 0x52,
                                                             0x60, 0x61, 0x62, 0x40, 0x41};

// Writes the kind octet of the held kind, then its body.
template <typename KindVariant>
std::expected<void, EncodeError> encode_kind(BufferWriter& writer, const KindVariant& kind) {
  static_assert(std::variant_size_v<KindVariant> == kKindOctets.size());
  writer.write_u8(kKindOctets[kind.index()]);
  return std::visit([&writer](const auto& body) { return body.encode_into(writer); }, kind);
}

template <typename KindVariant, std::size_t I = 0>
std::expected<KindVariant, DecodeError> decode_kind_body(BufferReader& reader, std::size_t index) {
  if constexpr (I + 1 < std::variant_size_v<KindVariant>) {
    if (index != I) return decode_kind_body<KindVariant, I + 1>(reader, index);
  }
  using Body = std::variant_alternative_t<I, KindVariant>;
  auto body = Body::decode_from(reader);
  if (!body) return std::unexpected(body.error());
  return KindVariant(std::in_place_index<I>, std::move(*body));
}

// Reads the kind octet and the body it selects; an octet outside the ten
// fails with UnknownKind carrying it.
template <typename KindVariant>
std::expected<KindVariant, DecodeError> decode_kind(BufferReader& reader) {
  std::uint8_t octet = 0;
  TRELLIC_TYPES_READ(octet, reader.read_u8());
  for (std::size_t i = 0; i < kKindOctets.size(); ++i) {
    if (kKindOctets[i] == octet) return decode_kind_body<KindVariant>(reader, i);
  }
  return std::unexpected(DecodeError::unknown_kind(octet));
}

// Writes `count` as u32, or fails with `reason` when it does not fit.
std::expected<void, EncodeError> write_count(BufferWriter& writer, std::size_t count, const char* reason);

// Writes the u32 count and then each element with `encode(element, writer)`.
template <typename T, typename Encode>
std::expected<void, EncodeError> encode_seq(BufferWriter& writer, const std::vector<T>& elements, Encode encode) {
  TRELLIC_TYPES_CHECK(write_count(writer, elements.size(), kSequenceTooLong));
  for (const T& element : elements) TRELLIC_TYPES_CHECK(encode(element, writer));
  return {};
}

template <typename T>
std::expected<void, EncodeError> encode_seq(BufferWriter& writer, const std::vector<T>& elements) {
  return encode_seq(writer, elements, [](const T& element, BufferWriter& w) { return element.encode_into(w); });
}

// Reads the u32 count and that many elements with `decode(reader)`. Room for
// at most min(count, bytes left, 4096) elements is reserved up front; the
// vector grows past that only as elements actually decode.
template <typename T, typename Decode>
std::expected<std::vector<T>, DecodeError> decode_seq(BufferReader& reader, Decode decode) {
  std::uint32_t count = 0;
  TRELLIC_TYPES_READ(count, reader.read_u32());
  std::vector<T> elements;
  trellic_foundation::reserve_bounded(elements, count, reader.remaining());
  for (std::uint32_t i = 0; i < count; ++i) {
    T element;
    TRELLIC_TYPES_READ(element, decode(reader));
    elements.push_back(std::move(element));
  }
  return elements;
}

template <typename T>
std::expected<std::vector<T>, DecodeError> decode_seq(BufferReader& reader) {
  return decode_seq<T>(reader, [](BufferReader& r) { return T::decode_from(r); });
}

std::expected<std::int32_t, DecodeError> read_i32(BufferReader& reader);
// An array's bounds: a counted sequence of u32.
std::expected<void, EncodeError> encode_bounds(BufferWriter& writer, const std::vector<std::uint32_t>& bounds);
std::expected<std::vector<std::uint32_t>, DecodeError> decode_bounds(BufferReader& reader);
void write_name_hash(BufferWriter& writer, const NameHash& hash);
std::expected<NameHash, DecodeError> read_name_hash(BufferReader& reader);
// A byte run: u32 length (aligned), then the bytes unaligned. `reason` is the
// failure for a run longer than 2^32 - 1 bytes.
std::expected<void, EncodeError> write_byte_run(BufferWriter& writer, const Bytes& bytes, const char* reason);
std::expected<Bytes, DecodeError> read_byte_run(BufferReader& reader);
std::expected<TypeIdentifier, DecodeError> read_type_identifier(BufferReader& reader);

// Presence flag read strictly: 0 absent, 1 present, anything else fails.
std::expected<bool, DecodeError> read_strict_presence(BufferReader& reader);

// Presence flag read first-of-n: 0 absent; n >= 1 values follow, all are
// decoded and the first is kept. Every value takes at least four bytes, so a
// forged n runs out of input instead of looping long.
template <typename T, typename Decode>
std::expected<std::optional<T>, DecodeError> read_first_of_n(BufferReader& reader, Decode decode) {
  std::uint32_t n = 0;
  TRELLIC_TYPES_READ(n, reader.read_u32());
  std::optional<T> first;
  for (std::uint32_t i = 0; i < n; ++i) {
    T value;
    TRELLIC_TYPES_READ(value, decode(reader));
    if (!first) first = std::move(value);
  }
  return first;
}

struct CommonUnionMember {
  std::uint32_t member_id = 0;
  std::uint16_t member_flags = 0;
  TypeIdentifier type_id;
  std::vector<std::int32_t> label_seq;  // the case labels

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<CommonUnionMember, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const CommonUnionMember&, const CommonUnionMember&) = default;
};

// Where a verbatim text goes: one of four fixed placements or any other text.
struct VerbatimPlacement {
  enum class Kind : std::uint8_t { BeforeDeclaration, AfterDeclaration, BeginFile, EndFile, Other };
  Kind kind = Kind::BeforeDeclaration;
  std::string other;  // the text of an Other placement

  // The text written on the wire.
  std::string_view text() const;
  // Fixed placements are recognised by exact bytes; anything else is Other.
  static VerbatimPlacement from_text(std::string text);
  friend bool operator==(const VerbatimPlacement&, const VerbatimPlacement&) = default;
};

struct AppliedVerbatimAnnotation {
  VerbatimPlacement placement;
  std::string language;
  std::string text;

  static std::expected<AppliedVerbatimAnnotation, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const AppliedVerbatimAnnotation&, const AppliedVerbatimAnnotation&) = default;
};

struct AppliedBuiltinTypeAnnotations {
  std::optional<AppliedVerbatimAnnotation> verbatim;  // presence read first-of-n

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<AppliedBuiltinTypeAnnotations, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const AppliedBuiltinTypeAnnotations&, const AppliedBuiltinTypeAnnotations&) = default;
};

struct AppliedAnnotationParameter {
  NameHash paramname_hash{};
  Bytes value;
  friend bool operator==(const AppliedAnnotationParameter&, const AppliedAnnotationParameter&) = default;
};

struct AppliedAnnotation {
  TypeIdentifier annotation_typeid;
  std::vector<AppliedAnnotationParameter> param_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<AppliedAnnotation, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const AppliedAnnotation&, const AppliedAnnotation&) = default;
};

using AppliedAnnotationSeq = std::optional<std::vector<AppliedAnnotation>>;

// The codec of an optional sequence of applied annotations; presence read first-of-n.
struct OptionalAppliedAnnotationSeq {
  static std::expected<void, EncodeError> encode_into(const AppliedAnnotationSeq& annotations, BufferWriter& writer);
  static std::expected<AppliedAnnotationSeq, DecodeError> decode_from(BufferReader& reader);
};

struct AppliedBuiltinMemberAnnotations {
  std::optional<std::string> unit;     // strict
  std::optional<Bytes> min;            // strict
  std::optional<Bytes> max;            // strict
  std::optional<std::string> hash_id;  // strict
  // Read leniently: a missing or unreadable value leaves it absent without an error.
  std::optional<std::string> trailing_text;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<AppliedBuiltinMemberAnnotations, DecodeError> decode_from(BufferReader& reader);
  // One strictly flagged byte run.
  static std::expected<std::optional<Bytes>, DecodeError> read_opt_bytes(BufferReader& reader);
  friend bool operator==(const AppliedBuiltinMemberAnnotations&, const AppliedBuiltinMemberAnnotations&) = default;
};

// Carried by every complete kind, without a presence flag of its own.
struct CompleteTypeDetail {
  AppliedBuiltinTypeAnnotations ann_builtin;
  AppliedAnnotationSeq ann_custom;
  std::string type_name;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<CompleteTypeDetail, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const CompleteTypeDetail&, const CompleteTypeDetail&) = default;
};

struct CompleteMemberDetail {
  std::string name;
  AppliedBuiltinMemberAnnotations ann_builtin;
  AppliedAnnotationSeq ann_custom;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<CompleteMemberDetail, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const CompleteMemberDetail&, const CompleteMemberDetail&) = default;
};

}  // namespace trellic_types::type_object::common
