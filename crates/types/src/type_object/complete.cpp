#include "crates/types/src/type_object/complete.hpp"

namespace trellic_types::type_object::complete {

using common::decode_seq;
using common::encode_seq;
using common::OptionalAppliedAnnotationSeq;
using common::read_type_identifier;

std::expected<void, EncodeError> CompleteAliasBody::encode_into(BufferWriter& writer) const {
  writer.write_u16(related_flags);
  TRELLIC_TYPES_CHECK(related_type.encode_into(writer));
  TRELLIC_TYPES_CHECK(ann_builtin.encode_into(writer));
  return OptionalAppliedAnnotationSeq::encode_into(ann_custom, writer);
}

std::expected<CompleteAliasBody, DecodeError> CompleteAliasBody::decode_from(BufferReader& reader) {
  CompleteAliasBody body;
  TRELLIC_TYPES_READ(body.related_flags, reader.read_u16());
  TRELLIC_TYPES_READ(body.related_type, read_type_identifier(reader));
  TRELLIC_TYPES_READ(body.ann_builtin, AppliedBuiltinMemberAnnotations::decode_from(reader));
  TRELLIC_TYPES_READ(body.ann_custom, OptionalAppliedAnnotationSeq::decode_from(reader));
  return body;
}

std::expected<void, EncodeError> CompleteAliasType::encode_into(BufferWriter& writer) const {
  writer.write_u16(alias_flags);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  return body.encode_into(writer);
}

std::expected<CompleteAliasType, DecodeError> CompleteAliasType::decode_from(BufferReader& reader) {
  CompleteAliasType type;
  TRELLIC_TYPES_READ(type.alias_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.body, CompleteAliasBody::decode_from(reader));
  return type;
}

std::expected<void, EncodeError> CompleteAnnotationParameter::encode_into(BufferWriter& writer) const {
  writer.write_u32(parameter_id);
  writer.write_u16(member_flags);
  TRELLIC_TYPES_CHECK(member_type_id.encode_into(writer));
  TRELLIC_TYPES_CHECK(writer.write_string(name));
  return common::write_byte_run(writer, default_value, "annotation default value exceeds u32::MAX");
}

std::expected<CompleteAnnotationParameter, DecodeError> CompleteAnnotationParameter::decode_from(
    BufferReader& reader) {
  CompleteAnnotationParameter parameter;
  TRELLIC_TYPES_READ(parameter.parameter_id, reader.read_u32());
  TRELLIC_TYPES_READ(parameter.member_flags, reader.read_u16());
  TRELLIC_TYPES_READ(parameter.member_type_id, read_type_identifier(reader));
  TRELLIC_TYPES_READ(parameter.name, reader.read_string());
  TRELLIC_TYPES_READ(parameter.default_value, common::read_byte_run(reader));
  return parameter;
}

std::expected<void, EncodeError> CompleteAnnotationType::encode_into(BufferWriter& writer) const {
  writer.write_u16(annotation_flag);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  return encode_seq(writer, parameter_seq);
}

std::expected<CompleteAnnotationType, DecodeError> CompleteAnnotationType::decode_from(BufferReader& reader) {
  CompleteAnnotationType type;
  TRELLIC_TYPES_READ(type.annotation_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.parameter_seq, decode_seq<CompleteAnnotationParameter>(reader));
  return type;
}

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
  TRELLIC_TYPES_READ(type.member_seq, decode_seq<CompleteStructMember>(reader));
  return type;
}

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
  TRELLIC_TYPES_READ(member.ann_builtin, AppliedBuiltinTypeAnnotations::decode_from(reader));
  TRELLIC_TYPES_READ(member.ann_custom, OptionalAppliedAnnotationSeq::decode_from(reader));
  return member;
}

std::expected<void, EncodeError> CompleteUnionMember::encode_into(BufferWriter& writer) const {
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
  TRELLIC_TYPES_CHECK(discriminator.encode_into(writer));
  return encode_seq(writer, member_seq);
}

std::expected<CompleteUnionType, DecodeError> CompleteUnionType::decode_from(BufferReader& reader) {
  CompleteUnionType type;
  TRELLIC_TYPES_READ(type.union_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.discriminator, CompleteDiscriminatorMember::decode_from(reader));
  TRELLIC_TYPES_READ(type.member_seq, decode_seq<CompleteUnionMember>(reader));
  return type;
}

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

std::expected<void, EncodeError> CompleteCollectionElement::encode_into(BufferWriter& writer) const {
  writer.write_u16(element_flags);
  TRELLIC_TYPES_CHECK(type.encode_into(writer));
  TRELLIC_TYPES_CHECK(ann_builtin.encode_into(writer));
  return OptionalAppliedAnnotationSeq::encode_into(ann_custom, writer);
}

std::expected<CompleteCollectionElement, DecodeError> CompleteCollectionElement::decode_from(BufferReader& reader) {
  CompleteCollectionElement element;
  TRELLIC_TYPES_READ(element.element_flags, reader.read_u16());
  TRELLIC_TYPES_READ(element.type, read_type_identifier(reader));
  TRELLIC_TYPES_READ(element.ann_builtin, AppliedBuiltinMemberAnnotations::decode_from(reader));
  TRELLIC_TYPES_READ(element.ann_custom, OptionalAppliedAnnotationSeq::decode_from(reader));
  return element;
}

std::expected<CompleteCollectionElement, DecodeError> decode_complete_collection_element(BufferReader& reader) {
  return CompleteCollectionElement::decode_from(reader);
}

std::expected<void, EncodeError> CompleteSequenceType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  writer.write_u32(bound);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  return element.encode_into(writer);
}

std::expected<CompleteSequenceType, DecodeError> CompleteSequenceType::decode_from(BufferReader& reader) {
  CompleteSequenceType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound, reader.read_u32());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.element, decode_complete_collection_element(reader));
  return type;
}

std::expected<void, EncodeError> CompleteArrayType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  TRELLIC_TYPES_CHECK(common::encode_bounds(writer, bound_seq));
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  return element.encode_into(writer);
}

std::expected<CompleteArrayType, DecodeError> CompleteArrayType::decode_from(BufferReader& reader) {
  CompleteArrayType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound_seq, common::decode_bounds(reader));
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.element, decode_complete_collection_element(reader));
  return type;
}

std::expected<void, EncodeError> CompleteMapType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  writer.write_u32(bound);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  TRELLIC_TYPES_CHECK(key.encode_into(writer));
  return element.encode_into(writer);
}

std::expected<CompleteMapType, DecodeError> CompleteMapType::decode_from(BufferReader& reader) {
  CompleteMapType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound, reader.read_u32());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  TRELLIC_TYPES_READ(type.key, decode_complete_collection_element(reader));
  TRELLIC_TYPES_READ(type.element, decode_complete_collection_element(reader));
  return type;
}

std::expected<void, EncodeError> CompleteEnumeratedLiteral::encode_into(BufferWriter& writer) const {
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

std::uint8_t CompleteTypeObject::kind_octet() const { return common::kKindOctets[kind.index()]; }

std::expected<void, EncodeError> CompleteTypeObject::encode_into(BufferWriter& writer) const {
  return common::encode_kind(writer, kind);
}

std::expected<CompleteTypeObject, DecodeError> CompleteTypeObject::decode_from(BufferReader& reader) {
  CompleteTypeObject object;
  TRELLIC_TYPES_READ(object.kind, common::decode_kind<Kind>(reader));
  return object;
}

}  // namespace trellic_types::type_object::complete
