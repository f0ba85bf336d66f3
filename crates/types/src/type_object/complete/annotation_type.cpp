/*
 * Encodes and decodes the complete annotation kind: a flag word, the type detail, then the
 * parameter sequence. Each parameter is written and read field by field by
 * CompleteAnnotationParameter, and the sequence goes through common's encode_seq and decode_seq.
 */
#include "trellic/types/type_object/complete/annotation_type.hpp"

namespace trellic_types::type_object::complete::annotation_type {

using common::decode_seq;
using common::encode_seq;
using common::read_type_identifier;

std::expected<void, EncodeError> CompleteAnnotationParameter::encode_into(BufferWriter& writer) const {
  writer.write_u32(parameter_id);
  writer.write_u16(member_flags);
  TRELLIC_TYPES_CHECK(member_type_id.encode_into(writer));
  // write_string can fail, so its result is checked before the default value is written.
  TRELLIC_TYPES_CHECK(writer.write_string(name));
  // The default value goes out as a byte run. The message is the error returned when its length
  // does not fit a u32, for example a run of 2^32 octets.
  return common::write_byte_run(writer, default_value, "annotation default value exceeds u32::MAX");
}

std::expected<CompleteAnnotationParameter, DecodeError> CompleteAnnotationParameter::decode_from(
    BufferReader& reader) {
  CompleteAnnotationParameter parameter;
  TRELLIC_TYPES_READ(parameter.parameter_id, reader.read_u32());
  TRELLIC_TYPES_READ(parameter.member_flags, reader.read_u16());
  TRELLIC_TYPES_READ(parameter.member_type_id, read_type_identifier(reader));
  TRELLIC_TYPES_READ(parameter.name, reader.read_string());
  // read_byte_run mirrors write_byte_run, and the name must be read first for the two to stay
  // aligned.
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

}  // namespace trellic_types::type_object::complete::annotation_type
