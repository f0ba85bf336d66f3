/*
 * Serialises a minimal enumerated type as u16 flags, a u16 bit bound and a counted sequence of
 * literals. Each literal is a 32-bit value, u16 flags and a name hash, and decode_from reads them
 * back in that order.
 */
#include "trellic/types/type_object/minimal/enum_type.hpp"

namespace trellic_types::type_object::minimal::enum_type {

using common::decode_seq;
using common::encode_seq;
using common::read_i32;
using common::read_name_hash;
using common::write_name_hash;

std::expected<void, EncodeError> MinimalEnumeratedType::encode_into(BufferWriter& writer) const {
  writer.write_u16(enum_flags);
  writer.write_u16(bit_bound);
  return encode_seq(writer, literal_seq, [](const MinimalEnumeratedLiteral& literal, BufferWriter& w)
                                             -> std::expected<void, EncodeError> {
    // The signed value goes out as its u32 bit pattern and is read with read_i32 into the signed
    // field. For example, -1 is written as 0xFFFFFFFF.
    w.write_u32(static_cast<std::uint32_t>(literal.value));
    w.write_u16(literal.flags);
    write_name_hash(w, literal.name_hash);
    // This lambda has no checked writes, so it returns success for every literal.
    return {};
  });
}

std::expected<MinimalEnumeratedType, DecodeError> MinimalEnumeratedType::decode_from(BufferReader& reader) {
  MinimalEnumeratedType type;
  TRELLIC_TYPES_READ(type.enum_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.bit_bound, reader.read_u16());
  TRELLIC_TYPES_READ(type.literal_seq,
                     decode_seq<MinimalEnumeratedLiteral>(
                         reader, [](BufferReader& r) -> std::expected<MinimalEnumeratedLiteral, DecodeError> {
                           MinimalEnumeratedLiteral literal;
                           TRELLIC_TYPES_READ(literal.value, read_i32(r));
                           TRELLIC_TYPES_READ(literal.flags, r.read_u16());
                           TRELLIC_TYPES_READ(literal.name_hash, read_name_hash(r));
                           return literal;
                         }));
  return type;
}

}  // namespace trellic_types::type_object::minimal::enum_type
