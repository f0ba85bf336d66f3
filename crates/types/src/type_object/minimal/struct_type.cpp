/*
 * Serialises a minimal struct type as u16 flags, the base type identifier and a counted sequence
 * of members. Each member is a u32 id, u16 member flags, a member type identifier and a name hash.
 * Decoding goes through MinimalStructMember::decode_from, while encoding writes each member inline
 * in a lambda, so the two must keep the same field order.
 */
#include "trellic/types/type_object/minimal/struct_type.hpp"

namespace trellic_types::type_object::minimal::struct_type {

using common::decode_seq;
using common::encode_seq;
using common::read_name_hash;
using common::read_type_identifier;
using common::write_name_hash;

std::expected<MinimalStructMember, DecodeError> MinimalStructMember::decode_from(BufferReader& reader) {
  MinimalStructMember member;
  TRELLIC_TYPES_READ(member.member_id, reader.read_u32());
  TRELLIC_TYPES_READ(member.member_flags, reader.read_u16());
  TRELLIC_TYPES_READ(member.member_type_id, read_type_identifier(reader));
  TRELLIC_TYPES_READ(member.name_hash, read_name_hash(reader));
  return member;
}

std::expected<void, EncodeError> MinimalStructType::encode_into(BufferWriter& writer) const {
  writer.write_u16(struct_flags);
  // The base type is written unconditionally, even when it is a None identifier. If it fails to
  // encode, the method stops before any member is written.
  TRELLIC_TYPES_CHECK(base_type.encode_into(writer));
  return encode_seq(writer, member_seq, [](const MinimalStructMember& member, BufferWriter& w)
                                            -> std::expected<void, EncodeError> {
    w.write_u32(member.member_id);
    w.write_u16(member.member_flags);
    TRELLIC_TYPES_CHECK(member.member_type_id.encode_into(w));
    write_name_hash(w, member.name_hash);
    return {};
  });
}

std::expected<MinimalStructType, DecodeError> MinimalStructType::decode_from(BufferReader& reader) {
  MinimalStructType type;
  TRELLIC_TYPES_READ(type.struct_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.base_type, read_type_identifier(reader));
  TRELLIC_TYPES_READ(type.member_seq, decode_seq<MinimalStructMember>(reader));
  return type;
}

}  // namespace trellic_types::type_object::minimal::struct_type
