/*
 * Declares the minimal type object as one struct per kind, holding flag words, bounds,
 * TypeIdentifiers and name hashes. MinimalTypeObject's std::variant holds exactly one of these
 * structs. Where the complete form nests detail and body structs, these kinds keep discriminator,
 * element, key and related-type parts inline as flag and identifier pairs. MinimalTypeObject maps
 * the held alternative to its octet through common::kKindOctets, and its source forwards encoding
 * and decoding to common's kind codec. Every struct has a defaulted operator==, so equality
 * follows each field, vector element and nested value, and a decoded object can be checked against
 * the one that was encoded.
 */
#pragma once

// Minimal type objects: the ten kinds with flags, bounds and member types,
// members named by their 4-octet name hashes only. The first octet of a
// serialised object is its kind; flag words are carried, not interpreted.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "crates/types/src/type_object/common.hpp"

namespace trellic_types::type_object::minimal {

using common::Bytes;
using common::CommonUnionMember;
using common::DecodeError;
using common::EncodeError;
using common::NameHash;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

// Holds the alias's own flags and, inline, the flags and identifier of the type it renames. It has
// no annotation or name fields.
struct MinimalAliasType {
  std::uint16_t alias_flags = 0;
  std::uint16_t related_flags = 0;
  TypeIdentifier related_type;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalAliasType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalAliasType&, const MinimalAliasType&) = default;
};

// Keeps the full parameter name and the default value as raw bytes. Unlike the other member
// structs, it carries no name hash.
struct MinimalAnnotationParameter {
  std::uint32_t parameter_id = 0;  // carried, never interpreted
  std::uint16_t member_flags = 0;
  TypeIdentifier member_type_id;
  std::string name;  // the full name, not a hash
  Bytes default_value;
  friend bool operator==(const MinimalAnnotationParameter&, const MinimalAnnotationParameter&) = default;
};

// Parameters keep their order in parameter_seq, and operator== compares them element by element.
// The same parameters in another order therefore make two types unequal.
struct MinimalAnnotationType {
  std::uint16_t annotation_flag = 0;
  std::vector<MinimalAnnotationParameter> parameter_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalAnnotationType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalAnnotationType&, const MinimalAnnotationType&) = default;
};

// name_hash is the only trace of the member's name, so two members whose names hash alike compare
// equal when their other fields match.
struct MinimalStructMember {
  std::uint32_t member_id = 0;
  std::uint16_t member_flags = 0;
  TypeIdentifier member_type_id;
  NameHash name_hash{};

  static std::expected<MinimalStructMember, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalStructMember&, const MinimalStructMember&) = default;
};

// member_seq order is significant: the defaulted operator== compares the vectors position by
// position.
struct MinimalStructType {
  std::uint16_t struct_flags = 0;
  TypeIdentifier base_type;  // None when the struct has no base
  std::vector<MinimalStructMember> member_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalStructType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalStructType&, const MinimalStructType&) = default;
};

// Reuses CommonUnionMember for the fields shared with the complete form and adds only the name
// hash.
struct MinimalUnionMember {
  CommonUnionMember common;
  NameHash name_hash{};

  static std::expected<MinimalUnionMember, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalUnionMember&, const MinimalUnionMember&) = default;
};

// Flattens the discriminator into its flags and TypeIdentifier, with no annotation fields.
struct MinimalUnionType {
  std::uint16_t union_flags = 0;
  std::uint16_t discriminator_flags = 0;  // the discriminator's member flags
  TypeIdentifier discriminator_type_id;
  std::vector<MinimalUnionMember> member_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalUnionType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalUnionType&, const MinimalUnionType&) = default;
};

// bitcount and holder_type are single octets, while position and flags are 16-bit words.
struct MinimalBitfield {
  std::uint16_t position = 0;
  std::uint16_t flags = 0;
  std::uint8_t bitcount = 0;
  std::uint8_t holder_type = 0;
  NameHash name_hash{};
  friend bool operator==(const MinimalBitfield&, const MinimalBitfield&) = default;
};

// Holds no bit_bound, only its flags and the fields in order.
struct MinimalBitsetType {
  std::uint16_t bitset_flags = 0;
  std::vector<MinimalBitfield> field_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalBitsetType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalBitsetType&, const MinimalBitsetType&) = default;
};

// One u32 bound, with the element's flags and type held inline.
struct MinimalSequenceType {
  std::uint16_t collection_flag = 0;
  std::uint32_t bound = 0;
  std::uint16_t element_flags = 0;
  TypeIdentifier element_type;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalSequenceType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalSequenceType&, const MinimalSequenceType&) = default;
};

// bound_seq holds several bounds where sequences and maps hold a single u32.
struct MinimalArrayType {
  std::uint16_t collection_flag = 0;
  std::vector<std::uint32_t> bound_seq;
  std::uint16_t element_flags = 0;
  TypeIdentifier element_type;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalArrayType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalArrayType&, const MinimalArrayType&) = default;
};

// Holds the key's flags and type before the element's, each as an inline pair.
struct MinimalMapType {
  std::uint16_t collection_flag = 0;
  std::uint32_t bound = 0;
  std::uint16_t key_flags = 0;
  TypeIdentifier key_type;
  std::uint16_t element_flags = 0;
  TypeIdentifier element_type;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalMapType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalMapType&, const MinimalMapType&) = default;
};

// value is a signed 32-bit field, so negative literals such as -1 are kept as they are.
struct MinimalEnumeratedLiteral {
  std::int32_t value = 0;
  std::uint16_t flags = 0;
  NameHash name_hash{};
  friend bool operator==(const MinimalEnumeratedLiteral&, const MinimalEnumeratedLiteral&) = default;
};

struct MinimalEnumeratedType {
  std::uint16_t enum_flags = 0;
  std::uint16_t bit_bound = 0;
  std::vector<MinimalEnumeratedLiteral> literal_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalEnumeratedType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalEnumeratedType&, const MinimalEnumeratedType&) = default;
};

struct MinimalBitflag {
  std::uint16_t position = 0;
  std::uint16_t flags = 0;
  NameHash name_hash{};
  friend bool operator==(const MinimalBitflag&, const MinimalBitflag&) = default;
};

// bit_bound sits beside the flags, as in the enum kind.
struct MinimalBitmaskType {
  std::uint16_t bitmask_flags = 0;
  std::uint16_t bit_bound = 0;
  std::vector<MinimalBitflag> flag_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalBitmaskType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalBitmaskType&, const MinimalBitmaskType&) = default;
};

// Exactly one kind, in the order of common::kKindOctets. Copies are deep.
struct MinimalTypeObject {
  using Kind = std::variant<MinimalAliasType, MinimalAnnotationType, MinimalStructType, MinimalUnionType,
                            MinimalBitsetType, MinimalSequenceType, MinimalArrayType, MinimalMapType,
                            MinimalEnumeratedType, MinimalBitmaskType>;
  // Default construction holds a MinimalAliasType, the first alternative, so kind_octet() on a
  // fresh object returns kKindOctets[0].
  Kind kind;

  // Looks up kKindOctets at kind.index(), so the octet depends only on which alternative is held.
  // For example, a held MinimalMapType at index 7 gives kKindOctets[7].
  std::uint8_t kind_octet() const;
  // Writes the kind octet and the body; the envelope octet is the caller's.
  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  // Reads from the kind octet on; an octet outside the ten fails with UnknownKind.
  static std::expected<MinimalTypeObject, DecodeError> decode_from(BufferReader& reader);
  // Two objects are equal only when both hold the same alternative and that alternative's fields
  // all compare equal.
  friend bool operator==(const MinimalTypeObject&, const MinimalTypeObject&) = default;
};

}  // namespace trellic_types::type_object::minimal
