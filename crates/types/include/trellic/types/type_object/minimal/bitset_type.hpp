/*
 * Describes a bitset as a flag word and a list of bit fields, each giving a position, flags, a bit
 * count, a holder type octet and a name hash. MinimalBitfield declares no codec of its own, so
 * fields travel inside the bitset's encode and decode.
 */
#pragma once

// Minimal form of a bitset: named bit fields of given widths.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::minimal::bitset_type {

using common::DecodeError;
using common::EncodeError;
using common::NameHash;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

struct MinimalBitfield {
  std::uint16_t position = 0;
  std::uint16_t flags = 0;
  std::uint8_t bitcount = 0;
  std::uint8_t holder_type = 0;
  NameHash name_hash{};
  friend bool operator==(const MinimalBitfield&, const MinimalBitfield&) = default;
};

struct MinimalBitsetType {
  std::uint16_t bitset_flags = 0;
  std::vector<MinimalBitfield> field_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalBitsetType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalBitsetType&, const MinimalBitsetType&) = default;
};

}  // namespace trellic_types::type_object::minimal::bitset_type
