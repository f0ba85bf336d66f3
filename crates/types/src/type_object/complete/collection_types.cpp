/*
 * Encodes and decodes the three complete collection kinds: sequence, array and map. They share
 * CompleteCollectionElement for their element and, in maps, for their key. Each kind writes its
 * collection flag, then its bound or bounds, then the type detail, then the element parts, and
 * decode_from reads them in the same order. Decoders reach elements through
 * decode_complete_collection_element, a free wrapper over CompleteCollectionElement::decode_from.
 */
#include "trellic/types/type_object/complete/collection_types.hpp"

namespace trellic_types::type_object::complete::collection_types {

using common::OptionalAppliedAnnotationSeq;
using common::read_type_identifier;

// An element carries builtin annotations in their member form and ends with the optional custom
// sequence. This is the same shape as the alias body.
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

// A thin forwarder: any element or error from CompleteCollectionElement::decode_from passes
// through unchanged.
std::expected<CompleteCollectionElement, DecodeError> decode_complete_collection_element(BufferReader& reader) {
  return CompleteCollectionElement::decode_from(reader);
}

std::expected<void, EncodeError> CompleteSequenceType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  // Sequences and maps share this layout up to the detail: a flag word, one u32 bound, then the
  // detail.
  writer.write_u32(bound);
  TRELLIC_TYPES_CHECK(detail.encode_into(writer));
  return element.encode_into(writer);
}

std::expected<CompleteSequenceType, DecodeError> CompleteSequenceType::decode_from(BufferReader& reader) {
  CompleteSequenceType type;
  TRELLIC_TYPES_READ(type.collection_flag, reader.read_u16());
  TRELLIC_TYPES_READ(type.bound, reader.read_u32());
  TRELLIC_TYPES_READ(type.detail, CompleteTypeDetail::decode_from(reader));
  // The element is read last, after the detail, matching encode_into.
  TRELLIC_TYPES_READ(type.element, decode_complete_collection_element(reader));
  return type;
}

std::expected<void, EncodeError> CompleteArrayType::encode_into(BufferWriter& writer) const {
  writer.write_u16(collection_flag);
  // Arrays write their bound list through encode_bounds, which can fail, in the slot where
  // sequences write one u32. decode_bounds reads it back into bound_seq.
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
  // The key is written before the element and read before it too. Swapping either side would
  // decode a map's key type as its value type.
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

}  // namespace trellic_types::type_object::complete::collection_types
