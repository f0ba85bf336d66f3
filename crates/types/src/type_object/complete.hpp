#pragma once

// Complete type objects: the ten kinds of the minimal objects, plus the type's
// name, every member's name and the builtin and custom annotations of the
// type, its members, elements and discriminator. Same kind octets; the fixed
// part of a kind comes first, then the type's detail, then its elements.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "crates/types/src/type_object/common.hpp"

namespace trellic_types::type_object::complete {

using common::AppliedAnnotationSeq;
using common::AppliedBuiltinMemberAnnotations;
using common::AppliedBuiltinTypeAnnotations;
using common::Bytes;
using common::CommonUnionMember;
using common::CompleteMemberDetail;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

#define TRELLIC_TYPES_CODEC(Type)                                          \
  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const; \
  static std::expected<Type, DecodeError> decode_from(BufferReader& reader); \
  friend bool operator==(const Type&, const Type&) = default

struct CompleteAliasBody {
  std::uint16_t related_flags = 0;
  TypeIdentifier related_type;
  AppliedBuiltinMemberAnnotations ann_builtin;
  AppliedAnnotationSeq ann_custom;
  TRELLIC_TYPES_CODEC(CompleteAliasBody);
};

struct CompleteAliasType {
  std::uint16_t alias_flags = 0;
  CompleteTypeDetail detail;
  CompleteAliasBody body;
  TRELLIC_TYPES_CODEC(CompleteAliasType);
};

struct CompleteAnnotationParameter {
  std::uint32_t parameter_id = 0;  // carried, never interpreted
  std::uint16_t member_flags = 0;
  TypeIdentifier member_type_id;
  std::string name;
  Bytes default_value;
  TRELLIC_TYPES_CODEC(CompleteAnnotationParameter);
};

struct CompleteAnnotationType {
  std::uint16_t annotation_flag = 0;
  CompleteTypeDetail detail;
  std::vector<CompleteAnnotationParameter> parameter_seq;
  TRELLIC_TYPES_CODEC(CompleteAnnotationType);
};

struct CompleteStructHeader {
  TypeIdentifier base_type;  // None when the struct has no base
  CompleteTypeDetail detail;
  TRELLIC_TYPES_CODEC(CompleteStructHeader);
};

struct CompleteStructMember {
  std::uint32_t member_id = 0;
  std::uint16_t member_flags = 0;
  TypeIdentifier member_type_id;
  CompleteMemberDetail detail;
  TRELLIC_TYPES_CODEC(CompleteStructMember);
};

struct CompleteStructType {
  std::uint16_t struct_flags = 0;
  CompleteStructHeader header;
  std::vector<CompleteStructMember> member_seq;
  TRELLIC_TYPES_CODEC(CompleteStructType);
};

// The discriminator carries the type form of builtin annotations (verbatim only).
struct CompleteDiscriminatorMember {
  std::uint16_t member_flags = 0;
  TypeIdentifier type_id;
  AppliedBuiltinTypeAnnotations ann_builtin;
  AppliedAnnotationSeq ann_custom;
  TRELLIC_TYPES_CODEC(CompleteDiscriminatorMember);
};

struct CompleteUnionMember {
  CommonUnionMember common;
  CompleteMemberDetail detail;
  TRELLIC_TYPES_CODEC(CompleteUnionMember);
};

struct CompleteUnionType {
  std::uint16_t union_flags = 0;
  CompleteTypeDetail detail;
  CompleteDiscriminatorMember discriminator;
  std::vector<CompleteUnionMember> member_seq;
  TRELLIC_TYPES_CODEC(CompleteUnionType);
};

struct CompleteBitfield {
  std::uint16_t position = 0;
  std::uint16_t flags = 0;
  std::uint8_t bitcount = 0;
  std::uint8_t holder_type = 0;
  CompleteMemberDetail detail;
  TRELLIC_TYPES_CODEC(CompleteBitfield);
};

struct CompleteBitsetType {
  std::uint16_t bitset_flags = 0;
  CompleteTypeDetail detail;
  std::vector<CompleteBitfield> field_seq;
  TRELLIC_TYPES_CODEC(CompleteBitsetType);
};

struct CompleteCollectionElement {
  std::uint16_t element_flags = 0;
  TypeIdentifier type;
  AppliedBuiltinMemberAnnotations ann_builtin;
  AppliedAnnotationSeq ann_custom;
  TRELLIC_TYPES_CODEC(CompleteCollectionElement);
};

// Reads one complete element: flags, type, builtin and custom annotations.
std::expected<CompleteCollectionElement, DecodeError> decode_complete_collection_element(BufferReader& reader);

struct CompleteSequenceType {
  std::uint16_t collection_flag = 0;
  std::uint32_t bound = 0;
  CompleteTypeDetail detail;
  CompleteCollectionElement element;
  TRELLIC_TYPES_CODEC(CompleteSequenceType);
};

struct CompleteArrayType {
  std::uint16_t collection_flag = 0;
  std::vector<std::uint32_t> bound_seq;
  CompleteTypeDetail detail;
  CompleteCollectionElement element;
  TRELLIC_TYPES_CODEC(CompleteArrayType);
};

struct CompleteMapType {
  std::uint16_t collection_flag = 0;
  std::uint32_t bound = 0;
  CompleteTypeDetail detail;
  CompleteCollectionElement key;
  CompleteCollectionElement element;
  TRELLIC_TYPES_CODEC(CompleteMapType);
};

struct CompleteEnumeratedLiteral {
  std::int32_t value = 0;
  std::uint16_t flags = 0;
  CompleteMemberDetail detail;
  TRELLIC_TYPES_CODEC(CompleteEnumeratedLiteral);
};

struct CompleteEnumeratedType {
  std::uint16_t enum_flags = 0;
  std::uint16_t bit_bound = 0;
  CompleteTypeDetail detail;
  std::vector<CompleteEnumeratedLiteral> literal_seq;
  TRELLIC_TYPES_CODEC(CompleteEnumeratedType);
};

struct CompleteBitflag {
  std::uint16_t position = 0;
  std::uint16_t flags = 0;
  CompleteMemberDetail detail;
  TRELLIC_TYPES_CODEC(CompleteBitflag);
};

struct CompleteBitmaskType {
  std::uint16_t bitmask_flags = 0;
  std::uint16_t bit_bound = 0;
  CompleteTypeDetail detail;
  std::vector<CompleteBitflag> flag_seq;
  TRELLIC_TYPES_CODEC(CompleteBitmaskType);
};

#undef TRELLIC_TYPES_CODEC

// Exactly one kind, in the order of common::kKindOctets. Copies are deep.
struct CompleteTypeObject {
  using Kind = std::variant<CompleteAliasType, CompleteAnnotationType, CompleteStructType, CompleteUnionType,
                            CompleteBitsetType, CompleteSequenceType, CompleteArrayType, CompleteMapType,
                            CompleteEnumeratedType, CompleteBitmaskType>;
  Kind kind;

  std::uint8_t kind_octet() const;
  // Writes the kind octet and the body; the envelope octet is the caller's.
  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  // Reads from the kind octet on; an octet outside the ten fails with UnknownKind.
  static std::expected<CompleteTypeObject, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const CompleteTypeObject&, const CompleteTypeObject&) = default;
};

}  // namespace trellic_types::type_object::complete
