/*
 * Checks a writer's offered QoS against a reader's requested QoS, policy by policy, and returns
 * the id of the first policy that fails, or nothing when all pass. Durability and liveliness kinds
 * are compared by numeric order, deadline and lease durations through period_exceeds, ownership by
 * equality, partitions by name overlap, and type identifiers through the type matcher when both
 * name a type.
 */
#include "matching/qos_compatibility.hpp"

#include <algorithm>
#include <utility>

#include "slots/wire_duration.hpp"
#include "trellic/types/resolve/type_registry.hpp"

namespace trellic_dcps::qos_compatibility {

namespace {

// A requested limit of none asks for nothing; an offered none never exceeds one.
bool period_exceeds(trellic_rtps::duration::Duration offered, trellic_rtps::duration::Duration requested) {
  const std::uint64_t offered_ns = runtime::wire_duration_to_ns(offered);
  const std::uint64_t requested_ns = runtime::wire_duration_to_ns(requested);
  // A zero on either side never exceeds. For example, offered 200 ms against requested 100 ms
  // exceeds, but 100 ms against 100 ms does not.
  return requested_ns != 0 && offered_ns != 0 && offered_ns > requested_ns;
}

bool names_a_type(const TypeIdentifier* identifier) {
  // A null identifier or a discriminator of 0 names no type, and then the type check is skipped
  // entirely.
  return identifier != nullptr && identifier->discriminator() != 0;
}

// The matcher keeps a reference to the flags, which outlive it here.
bool types_compatible(const TypeIdentifier& writer, const TypeIdentifier& reader,
                      const TypeConsistencyFlags& type_consistency) {
  // An empty registry means the identifiers are matched without any registered type objects.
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
  // Two empty lists are compatible. An empty list on one side matches only if the other side holds
  // an empty name.
  if (offered.empty() && requested.empty()) return true;
  if (offered.empty()) return holds_empty_name(requested);
  if (requested.empty()) return holds_empty_name(offered);
  // Otherwise any shared name is enough. For example, {"A","B"} offered against {"B"} requested
  // matches, while {"A"} against {"B"} does not.
  return std::any_of(offered.begin(), offered.end(), [&](const std::string& name) {
    return std::find(requested.begin(), requested.end(), name) != requested.end();
  });
}

bool keyed_kind(trellic_rtps::wire_types::EntityKind kind) {
  using trellic_rtps::wire_types::EntityKind;
  return kind == EntityKind::UserWriterWithKey || kind == EntityKind::UserReaderWithKey ||
         kind == EntityKind::BuiltinWriterWithKey || kind == EntityKind::BuiltinReaderWithKey;
}

std::optional<std::uint32_t> first_incompatible_policy(const QosSide& offered, const QosSide& requested,
                                                       const TypeConsistencyFlags& type_consistency) {
  const EndpointQos& o = offered.qos;
  const EndpointQos& r = requested.qos;
  // Durability and liveliness kinds are ordered by how much they promise.
  if (std::to_underlying(o.durability) < std::to_underlying(r.durability)) return kDurabilityPolicyId;
  // A best-effort reader accepts either kind of writer, while a reliable reader needs a reliable
  // writer.
  if (r.reliable() && !o.reliable()) return kReliabilityPolicyId;
  if (period_exceeds(o.deadline, r.deadline)) return kDeadlinePolicyId;
  if (std::to_underlying(o.liveliness.kind) < std::to_underlying(r.liveliness.kind)) return kLivelinessPolicyId;
  // A failure of the kind and a failure of the lease duration both report the liveliness id.
  if (period_exceeds(o.liveliness.lease_duration, r.liveliness.lease_duration)) return kLivelinessPolicyId;
  // Ownership must be identical on both sides; no order applies to it.
  if (o.ownership != r.ownership) return kOwnershipPolicyId;
  if (!partitions_compatible(o.partition, r.partition)) return kPartitionPolicyId;
  if (names_a_type(offered.type_identifier) && names_a_type(requested.type_identifier) &&
      !types_compatible(*offered.type_identifier, *requested.type_identifier, type_consistency)) {
    return kTypePolicyId;
  }
  return std::nullopt;
}

}  // namespace trellic_dcps::qos_compatibility
