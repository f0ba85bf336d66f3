#pragma once

// Whether what a writer offers satisfies what a reader requests. A
// best-effort writer never serves a reliable reader; a reliable writer serves
// both kinds. Destination order and presentation are not compared; the data
// representation is chosen (and may fail) when a writer installs a reader.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trellic/rtps/discovery_data/endpoint_qos.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/types/assignability/type_matcher.hpp"
#include "trellic/types/type_identifier.hpp"

namespace trellic_dcps::qos_compatibility {

// Policy ids as the incompatible-QoS status counts them.
inline constexpr std::uint32_t kDurabilityPolicyId = 2;
inline constexpr std::uint32_t kDeadlinePolicyId = 4;
inline constexpr std::uint32_t kOwnershipPolicyId = 6;
inline constexpr std::uint32_t kLivelinessPolicyId = 8;
inline constexpr std::uint32_t kPartitionPolicyId = 10;
inline constexpr std::uint32_t kReliabilityPolicyId = 11;
inline constexpr std::uint32_t kTypePolicyId = 23;
// No representation that the writer offers is one the reader accepts.
inline constexpr std::uint32_t kDataRepresentationPolicyId = 25;

using trellic_rtps::endpoint_qos::EndpointQos;
using trellic_types::type_identifier::TypeIdentifier;
using trellic_types::type_matcher::TypeConsistencyFlags;

// One side of a pair as the checks see it: its QoS and its type (null or
// discriminator 0: none, which skips the type check). A zero or infinite
// deadline or lease asks for, and promises, nothing.
struct QosSide {
  const EndpointQos& qos;
  const TypeIdentifier* type_identifier = nullptr;
};

// The id of the first failing check, in the order durability, reliability,
// deadline, liveliness kind, liveliness lease, ownership, partition, type; none when
// the pair is compatible. The types are compared under `type_consistency`
// (kWriterSideFlags for a local writer, the reader's own flags for a local
// reader) only when both sides name one; no type object is known here, so an
// equivalence-hash identifier on either side fails.
std::optional<std::uint32_t> first_incompatible_policy(const QosSide& offered, const QosSide& requested,
                                                       const TypeConsistencyFlags& type_consistency);

// Names compare byte for byte, without wildcards. An empty list stands for
// the default partition, whose name is empty.
bool partitions_compatible(std::span<const std::string> offered, std::span<const std::string> requested);

// Whether an endpoint of this kind belongs to a keyed topic. Endpoints match
// only endpoints of the same keyness, as standard peers require.
bool keyed_kind(trellic_rtps::wire_types::EntityKind kind);

}  // namespace trellic_dcps::qos_compatibility
