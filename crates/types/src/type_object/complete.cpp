/*
 * Connects CompleteTypeObject to the shared kind codec in common, which writes and reads both the
 * kind octet and the body.
 */
#include "trellic/types/type_object/complete.hpp"

namespace trellic_types::type_object::complete {

// Looked up by kind.index(), so the order of the variant's alternatives fixes each octet.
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
