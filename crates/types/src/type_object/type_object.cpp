/*
 * Wraps either a minimal or a complete type object behind a one-octet envelope tag, and the tag
 * selects which body decoder runs. to_bytes_le runs encode_into on a fresh writer and returns the
 * bytes it collected.
 */
#include "trellic/types/type_object/type_object.hpp"

namespace trellic_types::type_object {

std::expected<std::vector<std::uint8_t>, EncodeError> TypeObject::to_bytes_le() const {
  BufferWriter writer(true);
  TRELLIC_TYPES_CHECK(encode_into(writer));
  return writer.take_bytes();
}

std::expected<void, EncodeError> TypeObject::encode_into(BufferWriter& writer) const {
  if (const auto* minimal = std::get_if<MinimalTypeObject>(&object)) {
    writer.write_u8(kEnvelopeMinimal);
    return minimal->encode_into(writer);
  }
  writer.write_u8(kEnvelopeComplete);
  return std::get<CompleteTypeObject>(object).encode_into(writer);
}

std::expected<TypeObject, DecodeError> TypeObject::decode_from(BufferReader& reader) {
  std::uint8_t octet = 0;
  TRELLIC_TYPES_READ(octet, reader.read_u8());
  TypeObject result;
  if (octet == kEnvelopeMinimal) {
    TRELLIC_TYPES_READ(result.object, MinimalTypeObject::decode_from(reader));
  } else if (octet == kEnvelopeComplete) {
    TRELLIC_TYPES_READ(result.object, CompleteTypeObject::decode_from(reader));
  } else {
    // An octet that matches neither tag fails with unknown_kind carrying that octet, and nothing
    // after the tag is read.
    return std::unexpected(DecodeError::unknown_kind(octet));
  }
  return result;
}

}  // namespace trellic_types::type_object
