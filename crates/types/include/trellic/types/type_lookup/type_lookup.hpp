#pragma once

// The request and reply records of the two TypeLookup operations: getTypes
// (type objects behind equivalence hashes) and getTypeDependencies (the hashes
// a type depends on, paged by a continuation point). A participant answers
// requests and reads getTypes replies, so only those directions have codecs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/cdr/buffer.hpp"
#include "trellic/cdr/error.hpp"
#include "trellic/types/type_identifier.hpp"
#include "trellic/types/type_lookup/type_information.hpp"
#include "trellic/types/type_object/type_object.hpp"

namespace trellic_types::type_lookup {

using trellic_cdr::DecodeError;
using trellic_cdr::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
using trellic_types::type_identifier::TypeIdentifier;
using trellic_types::type_information::TypeIdentifierWithSize;

// A minimal or a complete type object, written with its envelope octet.
using ReplyTypeObject = trellic_types::type_object::TypeObject;

inline constexpr std::size_t kMaxContinuationPointBytes = 32;

struct GetTypesRequest {
  std::vector<TypeIdentifier> type_ids;

  // An identifier that fails to decode gives Malformed "eof" when the input
  // ended, "decode" for any other fault.
  static std::expected<GetTypesRequest, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const GetTypesRequest&, const GetTypesRequest&) = default;
};

struct GetTypesReply {
  std::vector<ReplyTypeObject> types;

  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  static std::expected<GetTypesReply, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const GetTypesReply&, const GetTypesReply&) = default;
};

// Opaque, at most 32 octets; empty means "no more".
struct ContinuationPoint {
  std::vector<std::uint8_t> bytes;

  // A length above 32 fails with UnknownKind carrying 0.
  static std::expected<ContinuationPoint, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const ContinuationPoint&, const ContinuationPoint&) = default;
};

struct GetTypeDependenciesRequest {
  std::vector<TypeIdentifier> type_ids;
  ContinuationPoint continuation_point;

  // An identifier that fails to decode gives Malformed "type_id".
  static std::expected<GetTypeDependenciesRequest, DecodeError> decode_from(BufferReader& reader);
  friend bool operator==(const GetTypeDependenciesRequest&, const GetTypeDependenciesRequest&) = default;
};

struct GetTypeDependenciesReply {
  std::vector<TypeIdentifierWithSize> dependent_typeids;
  ContinuationPoint continuation_point;

  // A continuation point longer than 32 octets is cut to its first 32.
  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;
  friend bool operator==(const GetTypeDependenciesReply&, const GetTypeDependenciesReply&) = default;
};

}  // namespace trellic_types::type_lookup
