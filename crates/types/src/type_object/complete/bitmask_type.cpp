/*
 * Encodes and decodes the complete bitmask kind. It writes flags and bit_bound as two u16 words
 * and then the type detail. Each CompleteBitflag follows in sequence order through encode_seq and
 * decode_seq.
 */
#include "trellic/types/type_object/complete/bitmask_type.hpp"

namespace trellic_types::type_object::complete::bitmask_type {

using common::decode_seq;
using common::encode_seq;

// Each flag is two u16 words followed by its member detail. This is the same shape as a bitset
// field without bitcount and holder_type.
std::expected<void, EncodeError> CompleteBitflag::encode_into(BufferWriter& writer) const {
  writer.write_u16(position);
  writer.write_u16(flags);
  return detail.encode_into(writer);
}

std::expected<CompleteBitflag, DecodeError> CompleteBitflag::decode_from(BufferReader& reader) {
  CompleteBitflag flag;
  TRELLIC_TYPES_READ(flag.position, reader.read_u16());
  TRELLIC_TYPES_READ(flag.flags, reader.read_u16());
  TRELLIC_TYPES_READ(flag.detail, CompleteMemberDetail::decode_from(reader));
  return flag;
}

// bit_bound follows the flags directly, before the detail, and decode_from reads it at the same
// point.
std::expected<void, EncodeError> CompleteBitmaskType::encode_into(BufferWriter& writer) const {
  writer.write_u16(bitmask_flags);
  writer.write_u16(bit_bound);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  return encode_seq(writer, flag_seq);
}

std::expected<CompleteBitmaskType, DecodeError> CompleteBitmaskType::decode_from(BufferReader& reader) {
  CompleteBitmaskType type;
  TRELLIC_TYPES_READ(type.bitmask_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.bit_bound, reader.read_u16());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.flag_seq, decode_seq<CompleteBitflag>(reader));
  return type;
}

}  // namespace trellic_types::type_object::complete::bitmask_type
