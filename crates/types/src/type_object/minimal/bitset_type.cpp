/*
 * Serialises a minimal bitset type as a u16 flag word and a counted sequence of bitfields. Each
 * bitfield is a u16 position, u16 flags, a one-octet bit count, a one-octet holder type and a name
 * hash. decode_from reads the same fields in the same order. Unlike the bitmask encoding, this one
 * has no bit bound field.
 */
#include "trellic/types/type_object/minimal/bitset_type.hpp"

namespace trellic_types::type_object::minimal::bitset_type {

using common::decode_seq;
using common::encode_seq;
using common::read_name_hash;
using common::write_name_hash;

std::expected<void, EncodeError> MinimalBitsetType::encode_into(BufferWriter& writer) const {
  writer.write_u16(bitset_flags);
  return encode_seq(writer, field_seq, [](const MinimalBitfield& field, BufferWriter& w)
                                           -> std::expected<void, EncodeError> {
    w.write_u16(field.position);
    w.write_u16(field.flags);
    // The bit count and the holder type take one octet each, so the fixed part of a bitfield is 2
    // + 2 + 1 + 1 = 6 bytes before the name hash.
    w.write_u8(field.bitcount);
    w.write_u8(field.holder_type);
    write_name_hash(w, field.name_hash);
    return {};
  });
}

std::expected<MinimalBitsetType, DecodeError> MinimalBitsetType::decode_from(BufferReader& reader) {
  MinimalBitsetType type;
  TRELLIC_TYPES_READ(type.bitset_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.field_seq,
                     decode_seq<MinimalBitfield>(reader, [](BufferReader& r) -> std::expected<MinimalBitfield, DecodeError> {
                       MinimalBitfield field;
                       TRELLIC_TYPES_READ(field.position, r.read_u16());
                       TRELLIC_TYPES_READ(field.flags, r.read_u16());
                       TRELLIC_TYPES_READ(field.bitcount, r.read_u8());
                       TRELLIC_TYPES_READ(field.holder_type, r.read_u8());
                       TRELLIC_TYPES_READ(field.name_hash, read_name_hash(r));
                       return field;
                     }));
  return type;
}

}  // namespace trellic_types::type_object::minimal::bitset_type
