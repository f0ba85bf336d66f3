#pragma once

// Entity ids of local user endpoints, drawn from the runtime's one counter.

#include <cstdint>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// Counter values from here on would repeat keys.
inline constexpr std::uint32_t kEntityKeyLimit = 1u << 24;

// The key is the low 24 bits of the counter value, most significant octet
// first: 1 gives 00 00 01, 258 gives 00 01 02.
inline trellic_rtps::wire_types::EntityId local_entity_id(std::uint32_t counter_value,
                                                          trellic_rtps::wire_types::EntityKind kind) {
  return {{static_cast<std::uint8_t>(counter_value >> 16), static_cast<std::uint8_t>(counter_value >> 8),
           static_cast<std::uint8_t>(counter_value)},
          kind};
}

}  // namespace trellic_dcps::runtime
