#pragma once

// Minimal form of a structure: flags, a base (None when there is none) and the members in declaration order.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::minimal::struct_type {

using common::DecodeError;
using common::EncodeError;
using common::NameHash;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

struct MinimalStructMember {
  std::uint32_t member_id = 0;
  std::uint16_t member_flags = 0;
  TypeIdentifier member_type_id;
  NameHash name_hash{};

  static std::expected<MinimalStructMember, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalStructMember&, const MinimalStructMember&) = default;
};

struct MinimalStructType {
  std::uint16_t struct_flags = 0;
  TypeIdentifier base_type;  // None when the struct has no base
  std::vector<MinimalStructMember> member_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalStructType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalStructType&, const MinimalStructType&) = default;
};

}  // namespace trellic_types::type_object::minimal::struct_type
