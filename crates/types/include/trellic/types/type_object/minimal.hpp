#pragma once

// Minimal type objects: the ten kinds with flags, bounds and member types,
// members named by their 4-octet name hashes only. The first octet of a
// serialised object is its kind; flag words are carried, not interpreted.

#include <cstdint>
#include <expected>
#include <variant>

#include "trellic/types/type_object/minimal/alias_type.hpp"
#include "trellic/types/type_object/minimal/annotation_type.hpp"
#include "trellic/types/type_object/minimal/struct_type.hpp"
#include "trellic/types/type_object/minimal/union_type.hpp"
#include "trellic/types/type_object/minimal/bitset_type.hpp"
#include "trellic/types/type_object/minimal/collection_types.hpp"
#include "trellic/types/type_object/minimal/enum_type.hpp"
#include "trellic/types/type_object/minimal/bitmask_type.hpp"

namespace trellic_types::type_object::minimal {

using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

using alias_type::MinimalAliasType;
using annotation_type::MinimalAnnotationParameter;
using annotation_type::MinimalAnnotationType;
using struct_type::MinimalStructMember;
using struct_type::MinimalStructType;
using union_type::MinimalUnionMember;
using union_type::MinimalUnionType;
using bitset_type::MinimalBitfield;
using bitset_type::MinimalBitsetType;
using collection_types::MinimalSequenceType;
using collection_types::MinimalArrayType;
using collection_types::MinimalMapType;
using enum_type::MinimalEnumeratedLiteral;
using enum_type::MinimalEnumeratedType;
using bitmask_type::MinimalBitflag;
using bitmask_type::MinimalBitmaskType;

// Exactly one kind, in the order of common::kKindOctets. Copies are deep.
struct MinimalTypeObject {
  using Kind = std::variant<MinimalAliasType, MinimalAnnotationType, MinimalStructType, MinimalUnionType,
                            MinimalBitsetType, MinimalSequenceType, MinimalArrayType, MinimalMapType,
                            MinimalEnumeratedType, MinimalBitmaskType>;
  Kind kind;

  std::uint8_t kind_octet() const;
  // Writes the kind octet and the body; the envelope octet is the caller's.
  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  // Reads from the kind octet on; an octet outside the ten fails with UnknownKind.
  static std::expected<MinimalTypeObject, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalTypeObject&, const MinimalTypeObject&) = default;
};

}  // namespace trellic_types::type_object::minimal
