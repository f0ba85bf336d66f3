/*
 * Complete forms of sequences, arrays and maps. A sequence or map has one u32 bound and an array
 * has a counted sequence of per-dimension bounds. Each of them is followed by the type detail and
 * then the element record. A map carries two element records, the key before the element.
 */
#pragma once

// Complete form of sequences, arrays and maps with their bounds and element types.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/codec_macros.hpp"
#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::complete::collection_types {

using common::AppliedAnnotationSeq;
using common::AppliedBuiltinMemberAnnotations;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

// The record shared by all three collection kinds, describing one element type; a map also uses it
// for its key.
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
  // Equality compares this element fieldwise, annotations included, so two sequences that differ
  // only in element annotations are unequal.
  CompleteCollectionElement element;
  TRELLIC_TYPES_CODEC(CompleteSequenceType);
};

struct CompleteArrayType {
  std::uint16_t collection_flag = 0;
  // One bound per dimension, a counted sequence of u32 as in common::encode_bounds.
  std::vector<std::uint32_t> bound_seq;
  CompleteTypeDetail detail;
  CompleteCollectionElement element;
  TRELLIC_TYPES_CODEC(CompleteArrayType);
};

struct CompleteMapType {
  std::uint16_t collection_flag = 0;
  std::uint32_t bound = 0;
  CompleteTypeDetail detail;
  // The key comes before the element here, whereas in the plain map type identifiers the element
  // is declared before the key.
  CompleteCollectionElement key;
  CompleteCollectionElement element;
  TRELLIC_TYPES_CODEC(CompleteMapType);
};

}  // namespace trellic_types::type_object::complete::collection_types
