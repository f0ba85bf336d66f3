#pragma once

// Whether what a writer offers satisfies what a reader requests. Reliability,
// destination order, presentation and data representation are not compared:
// a best-effort writer matches a reliable reader and the other way round.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trellic_dcps::qos_compatibility {

// Policy ids as the incompatible-QoS status counts them.
inline constexpr std::uint32_t kDurabilityPolicyId = 2;
inline constexpr std::uint32_t kDeadlinePolicyId = 4;
inline constexpr std::uint32_t kOwnershipPolicyId = 6;
inline constexpr std::uint32_t kLivelinessPolicyId = 8;
inline constexpr std::uint32_t kPartitionPolicyId = 10;

// One side's values. Periods are nanoseconds with 0 for none (infinite).
struct EndpointQos {
  std::uint32_t durability_kind = 0;
  std::uint64_t deadline_ns = 0;
  std::uint32_t liveliness_kind = 0;
  std::uint64_t lease_ns = 0;
  std::uint32_t ownership_kind = 0;
  std::span<const std::string> partitions;
};

// The id of the first failing check, in the order durability, deadline,
// liveliness kind, liveliness lease, ownership, partition; none when the pair
// is compatible.
std::optional<std::uint32_t> first_incompatible_policy(const EndpointQos& offered, const EndpointQos& requested);

// Names compare byte for byte, without wildcards. An empty list stands for
// the default partition, whose name is empty.
bool partitions_compatible(std::span<const std::string> offered, std::span<const std::string> requested);

}  // namespace trellic_dcps::qos_compatibility
