/*
 * Decodes a TypeLookup request. A getTypes request followed by a continuation point is taken as a
 * getTypeDependencies request for the same type ids.
 */
#include "trellic/discovery/type_lookup/request.hpp"

#include <utility>

#include "type_lookup/payload.hpp"

namespace trellic_discovery::type_lookup {

using trellic_types::type_lookup::BufferReader;
using trellic_types::type_lookup::ContinuationPoint;

std::expected<TypeLookupRequest, DecodeError> decode_request(std::span<const std::uint8_t> serialized_payload) {
  const auto record = record_bytes(serialized_payload);
  BufferReader reader(record, /*little_endian=*/true);
  auto types_request = GetTypesRequest::decode_from(reader);
  if (!types_request) return std::unexpected(types_request.error());

  // The continuation point's length word is aligned to four.
  const std::uint64_t aligned = (reader.position() + 3) / 4 * 4;
  if (record.size() < aligned + 4) return TypeLookupRequest{std::move(*types_request)};

  auto continuation_point = ContinuationPoint::decode_from(reader);
  if (!continuation_point) return std::unexpected(continuation_point.error());
  return TypeLookupRequest{
      GetTypeDependenciesRequest{std::move(types_request->type_ids), std::move(*continuation_point)}};
}

}  // namespace trellic_discovery::type_lookup
