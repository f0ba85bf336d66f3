/*
 * Serialises a minimal union type as union flags, discriminator flags, the discriminator type
 * identifier and a counted sequence of members. Each member is its CommonUnionMember part followed
 * by a name hash. MinimalUnionMember::decode_from reads that pair and the encode lambda writes the
 * same pair, so both sides must keep that order.
 */
#include "trellic/types/type_object/minimal/union_type.hpp"

namespace trellic_types::type_object::minimal::union_type {

using common::decode_seq;
using common::encode_seq;
using common::read_name_hash;
using common::read_type_identifier;
using common::write_name_hash;

std::expected<MinimalUnionMember, DecodeError> MinimalUnionMember::decode_from(BufferReader& reader) {
  MinimalUnionMember member;
  TRELLIC_TYPES_READ(member.common, CommonUnionMember::decode_from(reader));
  TRELLIC_TYPES_READ(member.name_hash, read_name_hash(reader));
  return member;
}

std::expected<void, EncodeError> MinimalUnionType::encode_into(BufferWriter& writer) const {
  writer.write_u16(union_flags);
  writer.write_u16(discriminator_flags);
  TRELLIC_TYPES_CHECK(discriminator_type_id.encode_into(writer));
  return encode_seq(writer, member_seq, [](const MinimalUnionMember& member, BufferWriter& w)
                                            -> std::expected<void, EncodeError> {
    // If the common part fails to encode, that error ends the member sequence. The name hash write
    // has no result to check.
    TRELLIC_TYPES_CHECK(member.common.encode_into(w));
    write_name_hash(w, member.name_hash);
    return {};
  });
}

std::expected<MinimalUnionType, DecodeError> MinimalUnionType::decode_from(BufferReader& reader) {
  MinimalUnionType type;
  TRELLIC_TYPES_READ(type.union_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.discriminator_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.discriminator_type_id, read_type_identifier(reader));
  TRELLIC_TYPES_READ(type.member_seq, decode_seq<MinimalUnionMember>(reader));
  return type;
}

}  // namespace trellic_types::type_object::minimal::union_type
