/*
 * Reads and writes the type lookup request and reply messages, which are built from counted
 * sequences of type identifiers and type objects. Requests are decoded and replies encoded, with
 * GetTypesReply also decodable; each message is its fields in order through the shared sequence
 * helpers, with identifier errors rewritten as Malformed and continuation points held to
 * kMaxContinuationPointBytes on both sides.
 */
#include "trellic/types/type_lookup/type_lookup.hpp"

#include <algorithm>
#include <span>

#include "trellic/types/type_object/common.hpp"

namespace trellic_types::type_lookup {

namespace {

using trellic_cdr::DecodeErrorKind;
using trellic_types::type_object::common::decode_seq;
using trellic_types::type_object::common::encode_seq;

// Reads a counted list of identifiers; a failing identifier becomes Malformed
// with the reason that `reason_for` picks from its error.
template <typename ReasonFor>
std::expected<std::vector<TypeIdentifier>, DecodeError> read_identifiers(BufferReader& reader, ReasonFor reason_for) {
  // Each identifier starts at depth 0; only errors from an identifier are rewritten, keeping of
  // the original error nothing but the reason text reason_for chooses, with offset 0.
  return decode_seq<TypeIdentifier>(reader, [&](BufferReader& r) -> std::expected<TypeIdentifier, DecodeError> {
    auto identifier = TypeIdentifier::decode_with_depth(r, 0);
    if (!identifier) return std::unexpected(DecodeError::malformed(0, reason_for(identifier.error())));
    return identifier;
  });
}

}  // namespace

std::expected<GetTypesRequest, DecodeError> GetTypesRequest::decode_from(BufferReader& reader) {
  GetTypesRequest request;
  TRELLIC_TYPES_READ(request.type_ids, read_identifiers(reader, [](const DecodeError& error) {
                       return error.kind == DecodeErrorKind::UnexpectedEnd ? "eof" : "decode";
                     }));
  return request;
}

std::expected<void, EncodeError> GetTypesReply::encode_into(BufferWriter& writer) const {
  return encode_seq(writer, types);
}

std::expected<GetTypesReply, DecodeError> GetTypesReply::decode_from(BufferReader& reader) {
  GetTypesReply reply;
  TRELLIC_TYPES_READ(reply.types, decode_seq<ReplyTypeObject>(reader));
  return reply;
}

std::expected<ContinuationPoint, DecodeError> ContinuationPoint::decode_from(BufferReader& reader) {
  std::uint32_t length = 0;
  TRELLIC_TYPES_READ(length, reader.read_u32());
  // The length is checked before any bytes are read, so an oversized prefix fails without touching
  // the payload.
  if (length > kMaxContinuationPointBytes) return std::unexpected(DecodeError::unknown_kind(0));
  auto bytes = reader.read_bytes(length);
  if (!bytes) return std::unexpected(bytes.error());
  return ContinuationPoint{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
}

std::expected<GetTypeDependenciesRequest, DecodeError> GetTypeDependenciesRequest::decode_from(BufferReader& reader) {
  GetTypeDependenciesRequest request;
  // Identifiers come first, then the continuation point.
  TRELLIC_TYPES_READ(request.type_ids, read_identifiers(reader, [](const DecodeError&) { return "type_id"; }));
  TRELLIC_TYPES_READ(request.continuation_point, ContinuationPoint::decode_from(reader));
  return request;
}

std::expected<void, EncodeError> GetTypeDependenciesReply::encode_into(BufferWriter& writer) const {
  TRELLIC_TYPES_CHECK(encode_seq(writer, dependent_typeids,
                                 [](const TypeIdentifierWithSize& entry, BufferWriter& w)
                                     -> std::expected<void, EncodeError> {
                                   TRELLIC_TYPES_CHECK(entry.type_id.encode_into(w));
                                   // Each entry is its identifier followed by the u32 serialized
                                   // size.
                                   w.write_u32(entry.typeobject_serialized_size);
                                   return {};
                                 }));
  // Bytes past kMaxContinuationPointBytes are dropped instead of failing, which keeps the written
  // length within what ContinuationPoint::decode_from accepts.
  const std::size_t length = std::min(continuation_point.bytes.size(), kMaxContinuationPointBytes);
  writer.write_u32(static_cast<std::uint32_t>(length));
  writer.write_bytes(std::span(continuation_point.bytes).first(length));
  return {};
}

}  // namespace trellic_types::type_lookup
