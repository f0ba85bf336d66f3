#pragma once

// The type-object envelope: one octet, 0xF1 for a minimal and 0xF2 for a
// complete object, followed by the object from its kind octet on, aligned from
// the envelope's first octet.

#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "trellic/types/type_object/complete.hpp"
#include "trellic/types/type_object/minimal.hpp"

namespace trellic_types::type_object {

using common::DecodeError;
using common::EncodeError;
using complete::CompleteTypeObject;
using minimal::MinimalTypeObject;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

inline constexpr std::uint8_t kEnvelopeMinimal = 0xF1;
inline constexpr std::uint8_t kEnvelopeComplete = 0xF2;

struct TypeObject {
  std::variant<MinimalTypeObject, CompleteTypeObject> object;

  // The object serialised little endian from offset 0, envelope octet
  // included; on failure no bytes, only the error.
  std::expected<std::vector<std::uint8_t>, EncodeError> to_bytes_le() const;
  // Appends the envelope octet and the object where the writer stands.
  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  // Reads the envelope octet and the object it announces; any octet but 0xF1
  // and 0xF2 fails with UnknownKind carrying it.
  static std::expected<TypeObject, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const TypeObject&, const TypeObject&) = default;
};

}  // namespace trellic_types::type_object
