/*
 * Encodes and decodes the three minimal collection types. Sequence and map carry a single u32
 * bound, while the array carries a sequence of bounds through encode_bounds and decode_bounds.
 * Each type ends with its element flags and element type identifier, and the map puts its key
 * flags and key type before the element. Every decode_from reads its fields in the order that the
 * matching encode_into writes them.
 */
#include "trellic/types/type_object/minimal/collection_types.hpp"

namespace trellic_types::type_object::minimal::collection_types {

using common::read_type_identifier;

std::expected<void, EncodeError> MinimalSequenceType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  writer.write_u32(bound);
  writer.write_u16(element_flags);
  return element_type.encode_into(writer);
}

std::expected<MinimalSequenceType, DecodeError> MinimalSequenceType::decode_from(BufferReader& reader) {
  MinimalSequenceType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound, reader.read_u32());
  TRELLIC_TYPES_READ(type.element_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.element_type, read_type_identifier(reader));
  return type;
}

std::expected<void, EncodeError> MinimalArrayType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  // A failure to encode the bounds is returned before the element flags are written, so the writer
  // is left holding only the collection flag.
  TRELLIC_TYPES_CHECK(common::encode_bounds(writer, bound_seq));
  writer.write_u16(element_flags);
  return element_type.encode_into(writer);
}

std::expected<MinimalArrayType, DecodeError> MinimalArrayType::decode_from(BufferReader& reader) {
  MinimalArrayType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound_seq, common::decode_bounds(reader));
  TRELLIC_TYPES_READ(type.element_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.element_type, read_type_identifier(reader));
  return type;
}

std::expected<void, EncodeError> MinimalMapType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  writer.write_u32(bound);
  writer.write_u16(key_flags);
  // The key is written and checked before the element, which matches the read order in
  // decode_from.
  TRELLIC_TYPES_CHECK(key_type.encode_into(writer));
  writer.write_u16(element_flags);
  return element_type.encode_into(writer);
}

std::expected<MinimalMapType, DecodeError> MinimalMapType::decode_from(BufferReader& reader) {
  MinimalMapType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound, reader.read_u32());
  TRELLIC_TYPES_READ(type.key_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.key_type, read_type_identifier(reader));
  TRELLIC_TYPES_READ(type.element_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.element_type, read_type_identifier(reader));
  return type;
}

}  // namespace trellic_types::type_object::minimal::collection_types
