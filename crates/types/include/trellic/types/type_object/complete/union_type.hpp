#pragma once

// Complete form of a union: the discriminator and the members with their case labels.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/codec_macros.hpp"
#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::complete::union_type {

using common::AppliedAnnotationSeq;
using common::AppliedBuiltinTypeAnnotations;
using common::CommonUnionMember;
using common::CompleteMemberDetail;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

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

}  // namespace trellic_types::type_object::complete::union_type
