/*
 * Complete form of a bitset: its flags and type detail, then a sequence of bit fields. Each field
 * has a start position, flags, a width in bits, a holder type octet and a member detail carrying
 * its name.
 */
#pragma once

// Complete form of a bitset: named bit fields of given widths.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/codec_macros.hpp"
#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::complete::bitset_type {

using common::CompleteMemberDetail;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

struct CompleteBitfield {
  std::uint16_t position = 0;
  std::uint16_t flags = 0;
  // Single octets take no alignment under the common layout rules, so no padding sits between
  // bitcount and holder_type.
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

}  // namespace trellic_types::type_object::complete::bitset_type
