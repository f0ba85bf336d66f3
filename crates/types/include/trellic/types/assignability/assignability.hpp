#pragma once

// Whether data of a writer's type can be read as a reader's type: aliases are
// resolved, collections compared element by element, and for hashed minimal
// types the structure and enumeration objects are compared member by member.
// A mismatch is one static reason text.
//
// Recursive types terminate: a pair of hashed types already under comparison
// counts as assignable for the inner visit, each pair of hashed types is
// compared once per call, and nesting deeper than kMaxComparisonDepth fails
// with its own reason.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "trellic/types/resolve/type_registry.hpp"
#include "trellic/types/type_identifier.hpp"
#include "trellic/types/type_object/minimal.hpp"

namespace trellic_types::assignability {

using trellic_types::resolve::TypeRegistry;
using trellic_types::type_identifier::PrimitiveKind;
using trellic_types::type_identifier::TypeIdentifier;
using trellic_types::type_object::minimal::MinimalTypeObject;

struct AssignabilityOptions {
  std::uint64_t max_alias_depth = 64;  // step limit of alias resolution
  bool allow_coercion = false;         // primitive widening allowed
  bool ignore_sequence_bounds = false;  // sequences and maps
  bool ignore_string_bounds = false;
  bool ignore_member_names = false;  // skip name-hash comparisons of struct members
  bool enum_by_value_only = false;
};

// Success, or why the writer's type is not assignable to the reader's.
using Assignability = std::expected<void, std::string_view>;

// The deepest nesting of comparisons (collection elements, struct members)
// before a comparison gives up.
inline constexpr std::size_t kMaxComparisonDepth = 128;
inline constexpr std::string_view kComparisonTooDeep = "type nesting exceeds comparison depth limit";

Assignability is_assignable(const TypeIdentifier& writer, const TypeIdentifier& reader, const TypeRegistry& registry,
                            const AssignabilityOptions& options);

struct ArrayParts {
  std::vector<std::uint32_t> dimensions;  // octet dimensions widened
  const TypeIdentifier* element = nullptr;
};
// The dimensions and element of a plain array identifier; no dimensions and
// no element for any other identifier.
ArrayParts array_parts(const TypeIdentifier& array);

Assignability primitive_compatible(PrimitiveKind writer, PrimitiveKind reader, bool allow_coercion);

Assignability check_minimal_types(const MinimalTypeObject& writer, const MinimalTypeObject& reader,
                                  const TypeRegistry& registry, const AssignabilityOptions& options);

}  // namespace trellic_types::assignability
