/*
 * Encodes and decodes a minimal annotation type as a u16 flag followed by a counted sequence of
 * parameters. Each parameter is written as an id, member flags, a type identifier, a name string
 * and a length-prefixed run of default-value bytes. The decode lambda reads the parameter fields
 * in exactly the order the encode lambda writes them.
 */
#include "trellic/types/type_object/minimal/annotation_type.hpp"

namespace trellic_types::type_object::minimal::annotation_type {

using common::decode_seq;
using common::encode_seq;
using common::read_type_identifier;

std::expected<void, EncodeError> MinimalAnnotationType::encode_into(BufferWriter& writer) const {
  writer.write_u16(annotation_flag);
  // The lambda returns an EncodeError when the type identifier, the name or the default-value run
  // fails to encode. The u32 and u16 writes return no result to check.
  return encode_seq(writer, parameter_seq, [](const MinimalAnnotationParameter& parameter, BufferWriter& w)
                                               -> std::expected<void, EncodeError> {
    w.write_u32(parameter.parameter_id);
    w.write_u16(parameter.member_flags);
    TRELLIC_TYPES_CHECK(parameter.member_type_id.encode_into(w));
    TRELLIC_TYPES_CHECK(w.write_string(parameter.name));
    // The default value goes out as a byte run with a u32 length, so a value longer than u32::MAX
    // bytes fails with this message.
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

}  // namespace trellic_types::type_object::minimal::annotation_type
