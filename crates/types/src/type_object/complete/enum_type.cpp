/*
 * Encodes and decodes the complete enum kind. It writes flags and bit_bound as u16 words, then the
 * type detail. Each literal follows with its value, flags and member detail.
 */
#include "trellic/types/type_object/complete/enum_type.hpp"

namespace trellic_types::type_object::complete::enum_type {

using common::decode_seq;
using common::encode_seq;

std::expected<void, EncodeError> CompleteEnumeratedLiteral::encode_into(BufferWriter& writer) const {
  // The signed value is written as its 32-bit two's complement pattern, so -1 goes out as
  // 0xFFFFFFFF. decode_from reads it with common::read_i32 into the signed field.
  writer.write_u32(static_cast<std::uint32_t>(value));
  writer.write_u16(flags);
  return detail.encode_into(writer);
}

std::expected<CompleteEnumeratedLiteral, DecodeError> CompleteEnumeratedLiteral::decode_from(BufferReader& reader) {
  CompleteEnumeratedLiteral literal;
  TRELLIC_TYPES_READ(literal.value, common::read_i32(reader));
  TRELLIC_TYPES_READ(literal.flags, reader.read_u16());
  TRELLIC_TYPES_READ(literal.detail, CompleteMemberDetail::decode_from(reader));
  return literal;
}

std::expected<void, EncodeError> CompleteEnumeratedType::encode_into(BufferWriter& writer) const {
  writer.write_u16(enum_flags);
  // bit_bound comes before the detail here, as in the bitmask kind.
  writer.write_u16(bit_bound);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  return encode_seq(writer, literal_seq);
}

std::expected<CompleteEnumeratedType, DecodeError> CompleteEnumeratedType::decode_from(BufferReader& reader) {
  CompleteEnumeratedType type;
  TRELLIC_TYPES_READ(type.enum_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.bit_bound, reader.read_u16());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.literal_seq, decode_seq<CompleteEnumeratedLiteral>(reader));
  return type;
}

}  // namespace trellic_types::type_object::complete::enum_type
