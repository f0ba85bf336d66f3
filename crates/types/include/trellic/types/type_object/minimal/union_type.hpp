/*
 * Describes a union by its flag word, the discriminator's flag word and type, and its members,
 * each a shared CommonUnionMember plus a name hash.
 */
#pragma once

// Minimal form of a union: the discriminator and the members with their case labels.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::minimal::union_type {

using common::CommonUnionMember;
using common::DecodeError;
using common::EncodeError;
using common::NameHash;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

struct MinimalUnionMember {
  CommonUnionMember common;
  NameHash name_hash{};

  // MinimalUnionMember declares decode_from but no encode_into of its own.
  static std::expected<MinimalUnionMember, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalUnionMember&, const MinimalUnionMember&) = default;
};

struct MinimalUnionType {
  std::uint16_t union_flags = 0;
  // The discriminator is flattened into two fields here, where the complete form keeps a
  // CompleteDiscriminatorMember with annotations.
  std::uint16_t discriminator_flags = 0;  // the discriminator's member flags
  TypeIdentifier discriminator_type_id;
  std::vector<MinimalUnionMember> member_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalUnionType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalUnionType&, const MinimalUnionType&) = default;
};

}  // namespace trellic_types::type_object::minimal::union_type
