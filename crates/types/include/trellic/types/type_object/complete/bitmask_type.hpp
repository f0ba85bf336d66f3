/*
 * Complete form of a bitmask: its flags, bit bound and type detail, then the named flags. Each
 * flag has a bit position, its own flags and a member detail carrying the name and annotations.
 */
#pragma once

// Complete form of a bitmask and its named flags.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/codec_macros.hpp"
#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::complete::bitmask_type {

using common::CompleteMemberDetail;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

struct CompleteBitflag {
  // The flag's bit index within the mask.
  std::uint16_t position = 0;
  std::uint16_t flags = 0;
  CompleteMemberDetail detail;
  TRELLIC_TYPES_CODEC(CompleteBitflag);
};

struct CompleteBitmaskType {
  std::uint16_t bitmask_flags = 0;
  // The mask's width in bits, carried as a u16 like position.
  std::uint16_t bit_bound = 0;
  CompleteTypeDetail detail;
  std::vector<CompleteBitflag> flag_seq;
  TRELLIC_TYPES_CODEC(CompleteBitmaskType);
};

}  // namespace trellic_types::type_object::complete::bitmask_type
