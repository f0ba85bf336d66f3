#pragma once

// Minimal form of an annotation type and its parameters with their default values.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::minimal::annotation_type {

using common::Bytes;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

struct MinimalAnnotationParameter {
  std::uint32_t parameter_id = 0;  // carried, never interpreted
  std::uint16_t member_flags = 0;
  TypeIdentifier member_type_id;
  std::string name;  // the full name, not a hash
  Bytes default_value;
  friend bool operator==(const MinimalAnnotationParameter&, const MinimalAnnotationParameter&) = default;
};

struct MinimalAnnotationType {
  std::uint16_t annotation_flag = 0;
  std::vector<MinimalAnnotationParameter> parameter_seq;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalAnnotationType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalAnnotationType&, const MinimalAnnotationType&) = default;
};

}  // namespace trellic_types::type_object::minimal::annotation_type
