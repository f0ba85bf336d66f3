/*
 * Describes an enumeration as a flag word, a bit bound and its literals, each a signed value,
 * flags and a name hash. Assignability checking requires equal bit bounds and, when bit 0x0001 of
 * either side's enum_flags is set, matches literals by value alone.
 */
#pragma once

// Minimal form of an enumeration and its literals.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::minimal::enum_type {

using common::DecodeError;
using common::EncodeError;
using common::NameHash;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

struct MinimalEnumeratedLiteral {
  std::int32_t value = 0;
  std::uint16_t flags = 0;
  NameHash name_hash{};
  friend bool operator==(const MinimalEnumeratedLiteral&, const MinimalEnumeratedLiteral&) = default;
};

struct MinimalEnumeratedType {
  std::uint16_t enum_flags = 0;
  std::uint16_t bit_bound = 0;
  std::vector<MinimalEnumeratedLiteral> literal_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalEnumeratedType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalEnumeratedType&, const MinimalEnumeratedType&) = default;
};

}  // namespace trellic_types::type_object::minimal::enum_type
