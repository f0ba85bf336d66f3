#pragma once

// Participant discovery data: what SPDP announces for each participant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "trellic/rtps/address_rule/announced_sources.hpp"
#include "trellic/rtps/wire/duration.hpp"
#include "trellic/rtps/wire/property_list.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::participant_data {

// The lease a participant has when its announcement names none.
inline constexpr duration::Duration kDefaultLeaseDuration{100, 0};

// Unicast locators kept of one announcement at most: the addresses its
// datagrams may come from are bounded as many.
inline constexpr std::size_t kMaxUnicastLocators = announced_sources::AnnouncedSources::kMaxAddresses;

struct ParticipantBuiltinTopicData {
  wire_types::Guid guid;
  wire_types::ProtocolVersion protocol_version;
  wire_types::VendorId vendor_id{};
  // Each the first of its kind: where traffic to the participant goes.
  std::optional<wire_types::Locator> default_unicast_locator;
  std::optional<wire_types::Locator> default_multicast_locator;
  std::optional<wire_types::Locator> metatraffic_unicast_locator;
  std::optional<wire_types::Locator> metatraffic_multicast_locator;
  // The group where the participant's readers share a writer's datagrams,
  // for writers of our own vendor only: announced under a parameter of that
  // vendor and read only from an announcement of it. A participant
  // announces no default multicast locator: another stack's writer that
  // serves a reader by such a group and by a unicast port it has not met in
  // discovery may abort when it first sends to that port alone.
  std::optional<wire_types::Locator> shared_multicast_locator;
  // Every usable default and metatraffic unicast locator, in wire order, at
  // most kMaxUnicastLocators: where the participant's datagrams may come
  // from. Read only; the encoding writes the single locators above.
  std::vector<wire_types::Locator> unicast_locators;
  std::optional<std::uint32_t> domain_id;
  std::uint32_t builtin_endpoint_set = 0;
  duration::Duration lease_duration = kDefaultLeaseDuration;
  std::vector<std::uint8_t> user_data;
  property_list::WirePropertyList properties;
  // Security tokens, kept as their parameter values.
  std::optional<std::vector<std::uint8_t>> identity_token;
  std::optional<std::vector<std::uint8_t>> permissions_token;
  std::optional<std::vector<std::uint8_t>> identity_status_token;
  std::optional<std::array<std::uint32_t, 4>> digital_signature_algo_info;
  std::optional<std::array<std::uint32_t, 2>> key_establishment_algo_info;
  std::optional<std::array<std::uint32_t, 4>> symmetric_cipher_algo_info;

  // The encapsulation header 00 03 00 00 and the little-endian parameter list.
  // User data or properties that cannot be encoded are left out; a value too
  // long for a parameter's 16-bit length fails the encoding.
  std::expected<std::vector<std::uint8_t>, WireError> to_pl_cdr_le() const;
  // Requires the participant GUID; every other parameter that is absent or
  // unusable takes its default.
  static std::expected<ParticipantBuiltinTopicData, WireError> from_pl_cdr_le(std::span<const std::uint8_t> bytes);

  friend bool operator==(const ParticipantBuiltinTopicData&, const ParticipantBuiltinTopicData&) = default;
};

}  // namespace trellic_rtps::participant_data
