#pragma once

// Decoding a TypeLookup request as the server receives it. The two request
// kinds share their leading identifier list; a getTypeDependencies request is
// the one that carries a continuation point after it.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>

#include "trellic/types/type_lookup/type_lookup.hpp"

namespace trellic_discovery::type_lookup {

using trellic_types::type_lookup::DecodeError;
using trellic_types::type_lookup::GetTypeDependenciesRequest;
using trellic_types::type_lookup::GetTypesRequest;

using TypeLookupRequest = std::variant<GetTypesRequest, GetTypeDependenciesRequest>;

// Reads the record of a request DATA's serialized payload (see record_bytes).
// After the identifier list, fewer than four octets (up to the next multiple
// of four) are payload padding and make a getTypes request; four or more are
// a continuation point and make a getTypeDependencies request, which fails
// when they are not one.
std::expected<TypeLookupRequest, DecodeError> decode_request(std::span<const std::uint8_t> serialized_payload);

}  // namespace trellic_discovery::type_lookup
