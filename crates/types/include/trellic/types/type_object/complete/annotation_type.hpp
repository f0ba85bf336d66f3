/*
 * Complete form of an annotation type: its flag and type detail, then a counted sequence of
 * parameters. Each parameter holds an id, flags, a type identifier, a name and a default value
 * kept as raw octets.
 */
#pragma once

// Complete form of an annotation type and its parameters with their default values.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "trellic/types/type_object/codec_macros.hpp"
#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::complete::annotation_type {

using common::Bytes;
using common::CompleteTypeDetail;
using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

struct CompleteAnnotationParameter {
  std::uint32_t parameter_id = 0;  // carried, never interpreted
  std::uint16_t member_flags = 0;
  TypeIdentifier member_type_id;
  std::string name;
  // Kept as the octets carried, with no interpretation against member_type_id in this record.
  Bytes default_value;
  TRELLIC_TYPES_CODEC(CompleteAnnotationParameter);
};

struct CompleteAnnotationType {
  std::uint16_t annotation_flag = 0;
  CompleteTypeDetail detail;
  // On the wire this is a u32 count followed by each parameter in order, per the common layout.
  std::vector<CompleteAnnotationParameter> parameter_seq;
  TRELLIC_TYPES_CODEC(CompleteAnnotationType);
};

}  // namespace trellic_types::type_object::complete::annotation_type
