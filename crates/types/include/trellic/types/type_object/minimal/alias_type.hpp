/*
 * Holds an alias's own flag word, the flag word that qualifies the related type, and the related
 * type's identifier; encode and decode are declared as members, and equality compares all three
 * fields.
 */
#pragma once

// Minimal form of an alias: another name for a related type.

#include <cstdint>
#include <expected>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::minimal::alias_type {

using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

struct MinimalAliasType {
  std::uint16_t alias_flags = 0;
  std::uint16_t related_flags = 0;
  TypeIdentifier related_type;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalAliasType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalAliasType&, const MinimalAliasType&) = default;
};

}  // namespace trellic_types::type_object::minimal::alias_type
