#pragma once

// Whether what a writer offers satisfies what a reader requests. Reliability,
// destination order, presentation and data representation are not compared:
// a best-effort writer matches a reliable reader and the other way round.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "crates/types/src/assignability/type_matcher.hpp"
#include "crates/types/src/type_identifier.hpp"

namespace trellic_dcps::qos_compatibility {

// Policy ids as the incompatible-QoS status counts them.
inline constexpr std::uint32_t kDurabilityPolicyId = 2;
inline constexpr std::uint32_t kDeadlinePolicyId = 4;
inline constexpr std::uint32_t kOwnershipPolicyId = 6;
inline constexpr std::uint32_t kLivelinessPolicyId = 8;
inline constexpr std::uint32_t kPartitionPolicyId = 10;
inline constexpr std::uint32_t kTypePolicyId = 23;

using trellic_types::type_identifier::TypeIdentifier;
using trellic_types::type_matcher::TypeConsistencyFlags;

// One side's values. Periods are nanoseconds with 0 for none (infinite).
struct EndpointQos {
  std::uint32_t durability_kind = 0;
  std::uint64_t deadline_ns = 0;
  std::uint32_t liveliness_kind = 0;
  std::uint64_t lease_ns = 0;
  std::uint32_t ownership_kind = 0;
  std::span<const std::string> partitions;
  // Null or discriminator 0: no type, which skips the type check.
  const TypeIdentifier* type_identifier = nullptr;
};

// The id of the first failing check, in the order durability, deadline,
// liveliness kind, liveliness lease, ownership, partition, type; none when
// the pair is compatible. The types are compared under `type_consistency`
// (kWriterSideFlags for a local writer, the reader's own flags for a local
// reader) only when both sides name one; no type object is known here, so an
// equivalence-hash identifier on either side fails.
std::optional<std::uint32_t> first_incompatible_policy(const EndpointQos& offered, const EndpointQos& requested,
                                                       const TypeConsistencyFlags& type_consistency);

// Names compare byte for byte, without wildcards. An empty list stands for
// the default partition, whose name is empty.
bool partitions_compatible(std::span<const std::string> offered, std::span<const std::string> requested);

}  // namespace trellic_dcps::qos_compatibility
