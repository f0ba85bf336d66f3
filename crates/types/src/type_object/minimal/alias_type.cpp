/*
 * Writes and reads a minimal alias type as two u16 flag words followed by the related type
 * identifier. decode_from reads the fields in the same order that encode_into writes them, so a
 * change to one needs the same change in the other.
 */
#include "trellic/types/type_object/minimal/alias_type.hpp"

namespace trellic_types::type_object::minimal::alias_type {

using common::read_type_identifier;

std::expected<void, EncodeError> MinimalAliasType::encode_into(BufferWriter& writer) const {
  writer.write_u16(alias_flags);
  writer.write_u16(related_flags);
  return related_type.encode_into(writer);
}

std::expected<MinimalAliasType, DecodeError> MinimalAliasType::decode_from(BufferReader& reader) {
  MinimalAliasType alias;
  TRELLIC_TYPES_READ(alias.alias_flags, reader.read_u16());
  TRELLIC_TYPES_READ(alias.related_flags, reader.read_u16());
  TRELLIC_TYPES_READ(alias.related_type, read_type_identifier(reader));
  return alias;
}

}  // namespace trellic_types::type_object::minimal::alias_type
