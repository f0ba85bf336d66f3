#pragma once

// Type matching of two endpoints: the six type-consistency flags turned into
// assignability options, then the writer's type checked against the reader's.

#include <cstdint>

#include "trellic/types/assignability/assignability.hpp"

namespace trellic_types::type_matcher {

using trellic_types::assignability::Assignability;
using trellic_types::resolve::TypeRegistry;
using trellic_types::type_identifier::TypeIdentifier;

// One octet each, in this order. The defaults are the flags a local writer
// matches remote readers with.
struct TypeConsistencyFlags {
  std::uint8_t ignore_sequence_bounds = 1;
  std::uint8_t ignore_string_bounds = 1;
  std::uint8_t ignore_member_names = 0;
  std::uint8_t prevent_type_widening = 0;
  std::uint8_t force_type_validation = 0;
  std::uint8_t kind = 1;  // 1 allows type coercion, anything else disallows it
  friend bool operator==(const TypeConsistencyFlags&, const TypeConsistencyFlags&) = default;
};

inline constexpr TypeConsistencyFlags kWriterSideFlags{1, 1, 0, 0, 0, 1};

class TypeMatcher {
 public:
  explicit TypeMatcher(const TypeConsistencyFlags& flags) : flags_(flags) {}

  // Success when the writer's type is assignable to the reader's, else the reason.
  Assignability match_types(const TypeIdentifier& writer, const TypeIdentifier& reader,
                            const TypeRegistry& registry) const;

 private:
  const TypeConsistencyFlags& flags_;
};

}  // namespace trellic_types::type_matcher
