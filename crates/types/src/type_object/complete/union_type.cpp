/*
 * Encodes and decodes the complete union kind: a flag word, the type detail, the discriminator,
 * then the members. CompleteDiscriminatorMember writes flags, the type identifier, builtin
 * annotations in their type form, then optional custom annotations. Each CompleteUnionMember is a
 * CommonUnionMember followed by its member detail.
 */
#include "trellic/types/type_object/complete/union_type.hpp"

namespace trellic_types::type_object::complete::union_type {

using common::decode_seq;
using common::encode_seq;
using common::OptionalAppliedAnnotationSeq;
using common::read_type_identifier;

std::expected<void, EncodeError> CompleteDiscriminatorMember::encode_into(BufferWriter& writer) const {
  writer.write_u16(member_flags);
  TRELLIC_TYPES_CHECK(type_id.encode_into(writer));
  TRELLIC_TYPES_CHECK(ann_builtin.encode_into(writer));
  return OptionalAppliedAnnotationSeq::encode_into(ann_custom, writer);
}

std::expected<CompleteDiscriminatorMember, DecodeError> CompleteDiscriminatorMember::decode_from(
    BufferReader& reader) {
  CompleteDiscriminatorMember member;
  TRELLIC_TYPES_READ(member.member_flags, reader.read_u16());
  TRELLIC_TYPES_READ(member.type_id, read_type_identifier(reader));
  // The discriminator is decoded with AppliedBuiltinTypeAnnotations, where alias bodies and
  // collection elements use the member form.
  TRELLIC_TYPES_READ(member.ann_builtin, AppliedBuiltinTypeAnnotations::decode_from(reader));
  TRELLIC_TYPES_READ(member.ann_custom, OptionalAppliedAnnotationSeq::decode_from(reader));
  return member;
}

std::expected<void, EncodeError> CompleteUnionMember::encode_into(BufferWriter& writer) const {
  // The shared union-member fields come first, so CommonUnionMember's codec decides where the
  // detail starts.
  TRELLIC_TYPES_CHECK(common.encode_into(writer));
  return detail.encode_into(writer);
}

std::expected<CompleteUnionMember, DecodeError> CompleteUnionMember::decode_from(BufferReader& reader) {
  CompleteUnionMember member;
  TRELLIC_TYPES_READ(member.common, CommonUnionMember::decode_from(reader));
  TRELLIC_TYPES_READ(member.detail, CompleteMemberDetail::decode_from(reader));
  return member;
}

std::expected<void, EncodeError> CompleteUnionType::encode_into(BufferWriter& writer) const {
  writer.write_u16(union_flags);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  // Unlike the struct kind, the detail comes right after the flags, and the discriminator follows
  // it, before the member sequence.
  TRELLIC_TYPES_CHECK(discriminator.encode_into(writer));
  return encode_seq(writer, member_seq);
}

std::expected<CompleteUnionType, DecodeError> CompleteUnionType::decode_from(BufferReader& reader) {
  CompleteUnionType type;
  TRELLIC_TYPES_READ(type.union_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  // decode_from mirrors that order: detail, discriminator, members.
  TRELLIC_TYPES_READ(type.discriminator, CompleteDiscriminatorMember::decode_from(reader));
  TRELLIC_TYPES_READ(type.member_seq, decode_seq<CompleteUnionMember>(reader));
  return type;
}

}  // namespace trellic_types::type_object::complete::union_type
