/*
 * Turns the matcher's flags_ into assignability options and runs is_assignable; alias depth is
 * fixed at 64 and enumerations are never forced to by-value matching.
 */
#include "trellic/types/assignability/type_matcher.hpp"

namespace trellic_types::type_matcher {

Assignability TypeMatcher::match_types(const TypeIdentifier& writer, const TypeIdentifier& reader,
                                       const TypeRegistry& registry) const {
  // Coercion is allowed only when flags_.kind equals 1 and neither prevent_type_widening nor
  // force_type_validation is set.
  const trellic_types::assignability::AssignabilityOptions options{
      .max_alias_depth = 64,
      .allow_coercion = flags_.kind == 1 && flags_.prevent_type_widening == 0 && flags_.force_type_validation == 0,
      .ignore_sequence_bounds = flags_.ignore_sequence_bounds != 0,
      .ignore_string_bounds = flags_.ignore_string_bounds != 0,
      .ignore_member_names = flags_.ignore_member_names != 0,
      .enum_by_value_only = false,
  };
  return trellic_types::assignability::is_assignable(writer, reader, registry, options);
}

}  // namespace trellic_types::type_matcher
