#include "crates/dcps/src/matching/qos_compatibility.hpp"

#include <algorithm>

namespace trellic_dcps::qos_compatibility {

namespace {

// A requested limit of 0 asks for nothing; an offered 0 (none) never exceeds one.
bool period_exceeds(std::uint64_t offered_ns, std::uint64_t requested_ns) {
  return requested_ns != 0 && offered_ns != 0 && offered_ns > requested_ns;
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

std::optional<std::uint32_t> first_incompatible_policy(const EndpointQos& offered, const EndpointQos& requested) {
  if (offered.durability_kind < requested.durability_kind) return kDurabilityPolicyId;
  if (period_exceeds(offered.deadline_ns, requested.deadline_ns)) return kDeadlinePolicyId;
  if (offered.liveliness_kind < requested.liveliness_kind) return kLivelinessPolicyId;
  if (period_exceeds(offered.lease_ns, requested.lease_ns)) return kLivelinessPolicyId;
  if (offered.ownership_kind != requested.ownership_kind) return kOwnershipPolicyId;
  if (!partitions_compatible(offered.partitions, requested.partitions)) return kPartitionPolicyId;
  return std::nullopt;
}

}  // namespace trellic_dcps::qos_compatibility
