#include "crates/dcps/src/matching/qos_compatibility.hpp"

#include <algorithm>

#include "crates/types/src/resolve/type_registry.hpp"

namespace trellic_dcps::qos_compatibility {

namespace {

// A requested limit of 0 asks for nothing; an offered 0 (none) never exceeds one.
bool period_exceeds(std::uint64_t offered_ns, std::uint64_t requested_ns) {
  return requested_ns != 0 && offered_ns != 0 && offered_ns > requested_ns;
}

bool names_a_type(const TypeIdentifier* identifier) {
  return identifier != nullptr && identifier->discriminator() != 0;
}

// The matcher keeps a reference to the flags, which outlive it here.
bool types_compatible(const TypeIdentifier& writer, const TypeIdentifier& reader,
                      const TypeConsistencyFlags& type_consistency) {
  const trellic_types::resolve::TypeRegistry no_type_objects;
  return trellic_types::type_matcher::TypeMatcher(type_consistency)
      .match_types(writer, reader, no_type_objects)
      .has_value();
}

bool holds_empty_name(std::span<const std::string> names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.empty(); });
}

}  // namespace

bool partitions_compatible(std::span<const std::string> offered, std::span<const std::string> requested) {
  if (offered.empty() && requested.empty()) return true;
  if (offered.empty()) return holds_empty_name(requested);
  if (requested.empty()) return holds_empty_name(offered);
  return std::any_of(offered.begin(), offered.end(), [&](const std::string& name) {
    return std::find(requested.begin(), requested.end(), name) != requested.end();
  });
}

bool keyed_kind(trellic_rtps::wire_types::EntityKind kind) {
  using trellic_rtps::wire_types::EntityKind;
  return kind == EntityKind::UserWriterWithKey || kind == EntityKind::UserReaderWithKey ||
         kind == EntityKind::BuiltinWriterWithKey || kind == EntityKind::BuiltinReaderWithKey;
}

std::optional<std::uint32_t> first_incompatible_policy(const EndpointQos& offered, const EndpointQos& requested,
                                                       const TypeConsistencyFlags& type_consistency) {
  if (offered.durability_kind < requested.durability_kind) return kDurabilityPolicyId;
  if (requested.reliable && !offered.reliable) return kReliabilityPolicyId;
  if (period_exceeds(offered.deadline_ns, requested.deadline_ns)) return kDeadlinePolicyId;
  if (offered.liveliness_kind < requested.liveliness_kind) return kLivelinessPolicyId;
  if (period_exceeds(offered.lease_ns, requested.lease_ns)) return kLivelinessPolicyId;
  if (offered.ownership_kind != requested.ownership_kind) return kOwnershipPolicyId;
  if (!partitions_compatible(offered.partitions, requested.partitions)) return kPartitionPolicyId;
  if (names_a_type(offered.type_identifier) && names_a_type(requested.type_identifier) &&
      !types_compatible(*offered.type_identifier, *requested.type_identifier, type_consistency)) {
    return kTypePolicyId;
  }
  return std::nullopt;
}

}  // namespace trellic_dcps::qos_compatibility
