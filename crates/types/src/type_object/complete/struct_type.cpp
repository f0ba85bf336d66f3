/*
 * Encodes and decodes the complete struct kind. It writes the struct's flag word, then
 * CompleteStructHeader with the base type and type detail. Each CompleteStructMember follows in
 * order through encode_seq and decode_seq.
 */
#include "trellic/types/type_object/complete/struct_type.hpp"

namespace trellic_types::type_object::complete::struct_type {

using common::decode_seq;
using common::encode_seq;
using common::read_type_identifier;

// The header writes base_type before the detail. In this kind, therefore, the detail sits after an
// identifier rather than right after the flags.
std::expected<void, EncodeError> CompleteStructHeader::encode_into(BufferWriter& writer) const {
  TRELLIC_TYPES_CHECK(base_type.encode_into(writer));
  return detail.encode_into(writer);
}

std::expected<CompleteStructHeader, DecodeError> CompleteStructHeader::decode_from(BufferReader& reader) {
  CompleteStructHeader header;
  TRELLIC_TYPES_READ(header.base_type, read_type_identifier(reader));
  TRELLIC_TYPES_READ(header.detail, CompleteTypeDetail::decode_from(reader));
  return header;
}

std::expected<void, EncodeError> CompleteStructMember::encode_into(BufferWriter& writer) const {
  // Members write the id as u32 and the flags as u16 before the type identifier and member detail.
  // decode_from reads the same four parts in that order.
  writer.write_u32(member_id);
  writer.write_u16(member_flags);
  TRELLIC_TYPES_CHECK(member_type_id.encode_into(writer));
  return detail.encode_into(writer);
}

std::expected<CompleteStructMember, DecodeError> CompleteStructMember::decode_from(BufferReader& reader) {
  CompleteStructMember member;
  TRELLIC_TYPES_READ(member.member_id, reader.read_u32());
  TRELLIC_TYPES_READ(member.member_flags, reader.read_u16());
  TRELLIC_TYPES_READ(member.member_type_id, read_type_identifier(reader));
  TRELLIC_TYPES_READ(member.detail, CompleteMemberDetail::decode_from(reader));
  return member;
}

std::expected<void, EncodeError> CompleteStructType::encode_into(BufferWriter& writer) const {
  writer.write_u16(struct_flags);
  TRELLIC_TYPES_CHECK(header.encode_into(writer));
  return encode_seq(writer, member_seq);
}

std::expected<CompleteStructType, DecodeError> CompleteStructType::decode_from(BufferReader& reader) {
  CompleteStructType type;
  TRELLIC_TYPES_READ(type.struct_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.header, CompleteStructHeader::decode_from(reader));
  // Member order is kept as read, and the defaulted operator== compares member_seq element by
  // element.
  TRELLIC_TYPES_READ(type.member_seq, decode_seq<CompleteStructMember>(reader));
  return type;
}

}  // namespace trellic_types::type_object::complete::struct_type
