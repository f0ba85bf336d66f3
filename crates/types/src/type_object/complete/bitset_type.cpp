/*
 * Encodes and decodes the complete bitset kind: a flag word and the type detail, then the
 * bitfields in order through encode_seq and decode_seq. Unlike the bitmask and enum kinds, no
 * bit_bound is written.
 */
#include "trellic/types/type_object/complete/bitset_type.hpp"

namespace trellic_types::type_object::complete::bitset_type {

using common::decode_seq;
using common::encode_seq;

// The fixed part is written as two u16 words, then bitcount and holder_type as single octets, then
// the member detail.
std::expected<void, EncodeError> CompleteBitfield::encode_into(BufferWriter& writer) const {
  writer.write_u16(position);
  writer.write_u16(flags);
  writer.write_u8(bitcount);
  writer.write_u8(holder_type);
  return detail.encode_into(writer);
}

std::expected<CompleteBitfield, DecodeError> CompleteBitfield::decode_from(BufferReader& reader) {
  CompleteBitfield field;
  TRELLIC_TYPES_READ(field.position, reader.read_u16());
  TRELLIC_TYPES_READ(field.flags, reader.read_u16());
  // bitcount and holder_type are read with read_u8 to match their one-octet writes. Reading them
  // as wider words would shift the detail.
  TRELLIC_TYPES_READ(field.bitcount, reader.read_u8());
  TRELLIC_TYPES_READ(field.holder_type, reader.read_u8());
  TRELLIC_TYPES_READ(field.detail, CompleteMemberDetail::decode_from(reader));
  return field;
}

std::expected<void, EncodeError> CompleteBitsetType::encode_into(BufferWriter& writer) const {
  writer.write_u16(bitset_flags);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  return encode_seq(writer, field_seq);
}

std::expected<CompleteBitsetType, DecodeError> CompleteBitsetType::decode_from(BufferReader& reader) {
  CompleteBitsetType type;
  TRELLIC_TYPES_READ(type.bitset_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.field_seq, decode_seq<CompleteBitfield>(reader));
  return type;
}

}  // namespace trellic_types::type_object::complete::bitset_type
