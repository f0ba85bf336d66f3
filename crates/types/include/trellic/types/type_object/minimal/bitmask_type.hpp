/*
 * Describes a bitmask as a flag word, a bit bound and a list of flags, each a bit position with
 * its own flags and a name hash. Only the bitmask declares encode and decode, so flags are
 * serialised as part of it.
 */
#pragma once

// Minimal form of a bitmask and its named flags.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::minimal::bitmask_type {

using common::DecodeError;
using common::EncodeError;
using common::NameHash;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

struct MinimalBitflag {
  std::uint16_t position = 0;
  std::uint16_t flags = 0;
  NameHash name_hash{};
  friend bool operator==(const MinimalBitflag&, const MinimalBitflag&) = default;
};

struct MinimalBitmaskType {
  std::uint16_t bitmask_flags = 0;
  std::uint16_t bit_bound = 0;
  std::vector<MinimalBitflag> flag_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalBitmaskType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalBitmaskType&, const MinimalBitmaskType&) = default;
};

}  // namespace trellic_types::type_object::minimal::bitmask_type
