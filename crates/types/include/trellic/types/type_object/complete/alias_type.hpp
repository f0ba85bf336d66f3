/*
 * Complete form of an alias: the alias flags and type detail come first, then a body naming the
 * related type with its own flags and member annotations. Each record gets its encoder, decoder
 * and fieldwise equality from the codec macro.
 */
#pragma once

// Complete form of an alias: another name for a related type.

#include <cstdint>
#include <expected>

#include "trellic/types/type_object/codec_macros.hpp"
#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::complete::alias_type {

using common::AppliedAnnotationSeq;
using common::AppliedBuiltinMemberAnnotations;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

struct CompleteAliasBody {
  std::uint16_t related_flags = 0;
  TypeIdentifier related_type;
  AppliedBuiltinMemberAnnotations ann_builtin;
  // The optional is compared by engagement first, so an absent annotation sequence and a present
  // empty one are unequal.
  AppliedAnnotationSeq ann_custom;
  TRELLIC_TYPES_CODEC(CompleteAliasBody);
};

struct CompleteAliasType {
  std::uint16_t alias_flags = 0;
  CompleteTypeDetail detail;
  CompleteAliasBody body;
  TRELLIC_TYPES_CODEC(CompleteAliasType);
};

}  // namespace trellic_types::type_object::complete::alias_type
