#include "crates/types/src/type_object/minimal.hpp"

namespace trellic_types::type_object::minimal {

using common::decode_seq;
using common::encode_seq;
using common::read_i32;
using common::read_name_hash;
using common::read_type_identifier;
using common::write_name_hash;

std::expected<void, EncodeError> MinimalAliasType::encode_into(BufferWriter& writer) const {
  writer.write_u16(alias_flags);
  writer.write_u16(related_flags);
  return related_type.encode_into(writer);
}

std::expected<MinimalAliasType, DecodeError> MinimalAliasType::decode_from(BufferReader& reader) {
  MinimalAliasType alias;
  TRELLIC_TYPES_READ(alias.alias_flags, reader.read_u16());
  TRELLIC_TYPES_READ(alias.related_flags, reader.read_u16());
  TRELLIC_TYPES_READ(alias.related_type, read_type_identifier(reader));
  return alias;
}

std::expected<void, EncodeError> MinimalAnnotationType::encode_into(BufferWriter& writer) const {
  writer.write_u16(annotation_flag);
  return encode_seq(writer, parameter_seq, [](const MinimalAnnotationParameter& parameter, BufferWriter& w)
                                               -> std::expected<void, EncodeError> {
    w.write_u32(parameter.parameter_id);
    w.write_u16(parameter.member_flags);
    TRELLIC_TYPES_CHECK(parameter.member_type_id.encode_into(w));
    TRELLIC_TYPES_CHECK(w.write_string(parameter.name));
    return common::write_byte_run(w, parameter.default_value, "annotation parameter value exceeds u32::MAX bytes");
  });
}

std::expected<MinimalAnnotationType, DecodeError> MinimalAnnotationType::decode_from(BufferReader& reader) {
  MinimalAnnotationType annotation;
  TRELLIC_TYPES_READ(annotation.annotation_flag, reader.read_u16());
  TRELLIC_TYPES_READ(annotation.parameter_seq,
                     decode_seq<MinimalAnnotationParameter>(
                         reader, [](BufferReader& r) -> std::expected<MinimalAnnotationParameter, DecodeError> {
                           MinimalAnnotationParameter parameter;
                           TRELLIC_TYPES_READ(parameter.parameter_id, r.read_u32());
                           TRELLIC_TYPES_READ(parameter.member_flags, r.read_u16());
                           TRELLIC_TYPES_READ(parameter.member_type_id, read_type_identifier(r));
                           TRELLIC_TYPES_READ(parameter.name, r.read_string());
                           TRELLIC_TYPES_READ(parameter.default_value, common::read_byte_run(r));
                           return parameter;
                         }));
  return annotation;
}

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

std::expected<void, EncodeError> MinimalBitsetType::encode_into(BufferWriter& writer) const {
  writer.write_u16(bitset_flags);
  return encode_seq(writer, field_seq, [](const MinimalBitfield& field, BufferWriter& w)
                                           -> std::expected<void, EncodeError> {
    w.write_u16(field.position);
    w.write_u16(field.flags);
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

std::expected<void, EncodeError> MinimalSequenceType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  writer.write_u32(bound);
  writer.write_u16(element_flags);
  return element_type.encode_into(writer);
}

std::expected<MinimalSequenceType, DecodeError> MinimalSequenceType::decode_from(BufferReader& reader) {
  MinimalSequenceType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound, reader.read_u32());
  TRELLIC_TYPES_READ(type.element_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.element_type, read_type_identifier(reader));
  return type;
}

std::expected<void, EncodeError> MinimalArrayType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  TRELLIC_TYPES_CHECK(common::encode_bounds(writer, bound_seq));
  writer.write_u16(element_flags);
  return element_type.encode_into(writer);
}

std::expected<MinimalArrayType, DecodeError> MinimalArrayType::decode_from(BufferReader& reader) {
  MinimalArrayType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound_seq, common::decode_bounds(reader));
  TRELLIC_TYPES_READ(type.element_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.element_type, read_type_identifier(reader));
  return type;
}

std::expected<void, EncodeError> MinimalMapType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  writer.write_u32(bound);
  writer.write_u16(key_flags);
  TRELLIC_TYPES_CHECK(key_type.encode_into(writer));
  writer.write_u16(element_flags);
  return element_type.encode_into(writer);
}

std::expected<MinimalMapType, DecodeError> MinimalMapType::decode_from(BufferReader& reader) {
  MinimalMapType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound, reader.read_u32());
  TRELLIC_TYPES_READ(type.key_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.key_type, read_type_identifier(reader));
  TRELLIC_TYPES_READ(type.element_flags, reader.read_u16());
  TRELLIC_TYPES_READ(type.element_type, read_type_identifier(reader));
  return type;
}

std::expected<void, EncodeError> MinimalEnumeratedType::encode_into(BufferWriter& writer) const {
  writer.write_u16(enum_flags);
  writer.write_u16(bit_bound);
  return encode_seq(writer, literal_seq, [](const MinimalEnumeratedLiteral& literal, BufferWriter& w)
                                             -> std::expected<void, EncodeError> {
    w.write_u32(static_cast<std::uint32_t>(literal.value));
    w.write_u16(literal.flags);
    write_name_hash(w, literal.name_hash);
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

std::expected<void, EncodeError> MinimalBitmaskType::encode_into(BufferWriter& writer) const {
  writer.write_u16(bitmask_flags);
  writer.write_u16(bit_bound);
  return encode_seq(writer, flag_seq, [](const MinimalBitflag& flag, BufferWriter& w)
                                          -> std::expected<void, EncodeError> {
    w.write_u16(flag.position);
    w.write_u16(flag.flags);
    write_name_hash(w, flag.name_hash);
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

std::uint8_t MinimalTypeObject::kind_octet() const { return common::kKindOctets[kind.index()]; }

std::expected<void, EncodeError> MinimalTypeObject::encode_into(BufferWriter& writer) const {
  return common::encode_kind(writer, kind);
}

std::expected<MinimalTypeObject, DecodeError> MinimalTypeObject::decode_from(BufferReader& reader) {
  MinimalTypeObject object;
  TRELLIC_TYPES_READ(object.kind, common::decode_kind<Kind>(reader));
  return object;
}

}  // namespace trellic_types::type_object::minimal
