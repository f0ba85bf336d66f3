/*
 * Gives MinimalTypeObject the same kind codec as the complete form, forwarding to
 * common::encode_kind and decode_kind with the minimal Kind variant.
 */
#include "trellic/types/type_object/minimal.hpp"

namespace trellic_types::type_object::minimal {

std::uint8_t MinimalTypeObject::kind_octet() const { return common::kKindOctets[kind.index()]; }

std::expected<void, EncodeError> MinimalTypeObject::encode_into(BufferWriter& writer) const {
  return common::encode_kind(writer, kind);
}

// Starts from a default object whose kind is then overwritten by the decoded one.
std::expected<MinimalTypeObject, DecodeError> MinimalTypeObject::decode_from(BufferReader& reader) {
  MinimalTypeObject object;
  TRELLIC_TYPES_READ(object.kind, common::decode_kind<Kind>(reader));
  return object;
}

}  // namespace trellic_types::type_object::minimal
