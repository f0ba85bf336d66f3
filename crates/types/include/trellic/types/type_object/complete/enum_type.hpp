/*
 * Declares the complete enumeration record: a flag word, a bit bound and a type detail, followed
 * by the literals, each a signed 32-bit value with its own flags and member detail.
 */
#pragma once

// Complete form of an enumeration and its literals.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/codec_macros.hpp"
#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::complete::enum_type {

using common::CompleteMemberDetail;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

struct CompleteEnumeratedLiteral {
  // Signed, so literal values may be negative.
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

}  // namespace trellic_types::type_object::complete::enum_type
