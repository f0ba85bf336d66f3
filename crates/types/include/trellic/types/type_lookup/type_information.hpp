#pragma once

#include <cstdint>

#include "trellic/types/type_identifier.hpp"

namespace trellic_types::type_information {

// An identifier with the size in octets of the serialised type object it names.
struct TypeIdentifierWithSize {
  trellic_types::type_identifier::TypeIdentifier type_id;
  std::uint32_t typeobject_serialized_size = 0;
  friend bool operator==(const TypeIdentifierWithSize&, const TypeIdentifierWithSize&) = default;
};

}  // namespace trellic_types::type_information
