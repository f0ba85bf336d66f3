#pragma once

// Complete type objects: the ten kinds of the minimal objects, plus the type's
// name, every member's name and the builtin and custom annotations of the
// type, its members, elements and discriminator. Same kind octets; the fixed
// part of a kind comes first, then the type's detail, then its elements.

#include <cstdint>
#include <expected>
#include <variant>

#include "trellic/types/type_object/complete/alias_type.hpp"
#include "trellic/types/type_object/complete/annotation_type.hpp"
#include "trellic/types/type_object/complete/struct_type.hpp"
#include "trellic/types/type_object/complete/union_type.hpp"
#include "trellic/types/type_object/complete/bitset_type.hpp"
#include "trellic/types/type_object/complete/collection_types.hpp"
#include "trellic/types/type_object/complete/enum_type.hpp"
#include "trellic/types/type_object/complete/bitmask_type.hpp"

namespace trellic_types::type_object::complete {

using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

using alias_type::CompleteAliasBody;
using alias_type::CompleteAliasType;
using annotation_type::CompleteAnnotationParameter;
using annotation_type::CompleteAnnotationType;
using struct_type::CompleteStructHeader;
using struct_type::CompleteStructMember;
using struct_type::CompleteStructType;
using union_type::CompleteDiscriminatorMember;
using union_type::CompleteUnionMember;
using union_type::CompleteUnionType;
using bitset_type::CompleteBitfield;
using bitset_type::CompleteBitsetType;
using collection_types::CompleteCollectionElement;
using collection_types::decode_complete_collection_element;
using collection_types::CompleteSequenceType;
using collection_types::CompleteArrayType;
using collection_types::CompleteMapType;
using enum_type::CompleteEnumeratedLiteral;
using enum_type::CompleteEnumeratedType;
using bitmask_type::CompleteBitflag;
using bitmask_type::CompleteBitmaskType;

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
