#pragma once

// The four builtin endpoints that carry security messages between
// participants, and the bits by which a participant announces them.

#include <cstdint>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::security::endpoint_ids {

using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;

inline constexpr EntityId kStatelessMessageWriter{{0x00, 0x02, 0x01}, EntityKind::BuiltinWriterNoKey};
inline constexpr EntityId kStatelessMessageReader{{0x00, 0x02, 0x01}, EntityKind::BuiltinReaderNoKey};
inline constexpr EntityId kVolatileSecureWriter{{0xFF, 0x02, 0x02}, EntityKind::BuiltinWriterWithKey};
inline constexpr EntityId kVolatileSecureReader{{0xFF, 0x02, 0x02}, EntityKind::BuiltinReaderWithKey};

// Builtin endpoint set bits of participant data.
inline constexpr std::uint32_t kStatelessMessageWriterBit = 1u << 22;
inline constexpr std::uint32_t kStatelessMessageReaderBit = 1u << 23;
inline constexpr std::uint32_t kVolatileSecureWriterBit = 1u << 24;
inline constexpr std::uint32_t kVolatileSecureReaderBit = 1u << 25;

}  // namespace trellic_discovery::security::endpoint_ids
