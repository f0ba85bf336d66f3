#pragma once

// The 64-bit handle by which an entity is named where a filter is asked
// about it: a hash of its 16-octet GUID or key.

#include <array>
#include <compare>
#include <cstdint>
#include <span>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::instance_handle {

inline constexpr std::uint64_t kFnv1aOffsetBasis = 0xCBF29CE484222325;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001B3;

// FNV-1a 64 over the octets, continuing from state (a fresh hash starts at
// the offset basis).
std::uint64_t fnv1a_64(std::span<const std::uint8_t> octets, std::uint64_t state = kFnv1aOffsetBasis);

struct InstanceHandle {
  std::uint64_t value = 1;  // never 0

  // FNV-1a 64 over the 16 wire octets; a hash of 0 becomes 1.
  static InstanceHandle of_key(std::span<const std::uint8_t, 16> key);
  static InstanceHandle of_guid(const trellic_rtps::wire_types::Guid& guid);

  friend auto operator<=>(const InstanceHandle&, const InstanceHandle&) = default;
};

}  // namespace trellic_dcps::instance_handle
