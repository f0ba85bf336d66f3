/*
 * Declares the three collection records, each with its own encode and decode: a sequence with one
 * bound, an array with one bound per dimension, and a map with one bound plus a key type. Every
 * identifier is preceded by the raw flag word that qualifies it.
 */
#pragma once

// Minimal form of sequences, arrays and maps with their bounds and element types.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_object::minimal::collection_types {

using common::DecodeError;
using common::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;

struct MinimalSequenceType {
  std::uint16_t collection_flag = 0;
  std::uint32_t bound = 0;
  std::uint16_t element_flags = 0;
  TypeIdentifier element_type;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalSequenceType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalSequenceType&, const MinimalSequenceType&) = default;
};

struct MinimalArrayType {
  std::uint16_t collection_flag = 0;
  // One entry per dimension, in order; the defaulted equality compares the vectors element by
  // element, so bounds {2, 3} and {3, 2} are unequal.
  std::vector<std::uint32_t> bound_seq;
  std::uint16_t element_flags = 0;
  TypeIdentifier element_type;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalArrayType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalArrayType&, const MinimalArrayType&) = default;
};

struct MinimalMapType {
  std::uint16_t collection_flag = 0;
  // One bound for the whole map, with separate flag words for key and element.
  std::uint32_t bound = 0;
  std::uint16_t key_flags = 0;
  TypeIdentifier key_type;
  std::uint16_t element_flags = 0;
  TypeIdentifier element_type;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<MinimalMapType, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const MinimalMapType&, const MinimalMapType&) = default;
};

}  // namespace trellic_types::type_object::minimal::collection_types
