/*
 * Serialises a minimal bitmask type as its u16 flags and u16 bit bound, followed by a counted
 * sequence of flags. Each flag is a u16 position, u16 flags and a name hash. decode_from rebuilds
 * the type from the fields in the same order.
 */
#include "trellic/types/type_object/minimal/bitmask_type.hpp"

namespace trellic_types::type_object::minimal::bitmask_type {

using common::decode_seq;
using common::encode_seq;
using common::read_name_hash;
using common::write_name_hash;

std::expected<void, EncodeError> MinimalBitmaskType::encode_into(BufferWriter& writer) const {
  writer.write_u16(bitmask_flags);
  // Neither method checks bit_bound against the flag positions; it is stored exactly as given.
  writer.write_u16(bit_bound);
  return encode_seq(writer, flag_seq, [](const MinimalBitflag& flag, BufferWriter& w)
                                          -> std::expected<void, EncodeError> {
    w.write_u16(flag.position);
    w.write_u16(flag.flags);
    write_name_hash(w, flag.name_hash);
    // None of the writes in this lambda is checked, so it returns success for every flag.
    return {};
  });
}

std::expected<MinimalBitmaskType, DecodeError> MinimalBitmaskType::decode_from(BufferReader& reader) {
  MinimalBitmaskType type;
  TRELLIC_TYPES_READ(type.bitmask_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.bit_bound, reader.read_u16());
  TRELLIC_TYPES_READ(type.flag_seq,
                     decode_seq<MinimalBitflag>(reader, [](BufferReader& r) -> std::expected<MinimalBitflag, DecodeError> {
                       MinimalBitflag flag;
                       TRELLIC_TYPES_READ(flag.position, r.read_u16());
                       TRELLIC_TYPES_READ(flag.flags, r.read_u16());
                       TRELLIC_TYPES_READ(flag.name_hash, read_name_hash(r));
                       return flag;
                     }));
  return type;
}

}  // namespace trellic_types::type_object::minimal::bitmask_type
