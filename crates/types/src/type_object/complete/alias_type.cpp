/*
 * Encodes and decodes the complete alias kind. CompleteAliasType writes its flag word and type
 * detail, then hands off to CompleteAliasBody. The body writes the related type with builtin
 * annotations in their member form, then optional custom annotations.
 */
#include "trellic/types/type_object/complete/alias_type.hpp"

namespace trellic_types::type_object::complete::alias_type {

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
  // Encoding uses related_type.encode_into while decoding uses the free read_type_identifier. Both
  // sides must keep flags, identifier, builtin and custom annotations in this order, or every
  // later field is read at the wrong offset.
  TRELLIC_TYPES_READ(body.related_type, read_type_identifier(reader));
  TRELLIC_TYPES_READ(body.ann_builtin, AppliedBuiltinMemberAnnotations::decode_from(reader));
  TRELLIC_TYPES_READ(body.ann_custom, OptionalAppliedAnnotationSeq::decode_from(reader));
  return body;
}

// The body follows the detail, and decode_from reads them in the same order.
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

}  // namespace trellic_types::type_object::complete::alias_type
