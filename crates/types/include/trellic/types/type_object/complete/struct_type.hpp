#pragma once

// Complete form of a structure: flags, a base (None when there is none) and the members in declaration order.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/codec_macros.hpp"
#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::complete::struct_type {

using common::CompleteMemberDetail;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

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

}  // namespace trellic_types::type_object::complete::struct_type
