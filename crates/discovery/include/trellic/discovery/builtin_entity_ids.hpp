#pragma once

// Entity ids of the builtin endpoints that discovery and writer liveliness
// speak through; every participant uses the same ones.

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::builtin_entity_ids {

using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;

inline constexpr EntityId kSpdpWriter{{0x00, 0x01, 0x00}, EntityKind::BuiltinWriterWithKey};
inline constexpr EntityId kSpdpReader{{0x00, 0x01, 0x00}, EntityKind::BuiltinReaderWithKey};
inline constexpr EntityId kSedpPublicationsWriter{{0x00, 0x00, 0x03}, EntityKind::BuiltinWriterWithKey};
inline constexpr EntityId kSedpPublicationsReader{{0x00, 0x00, 0x03}, EntityKind::BuiltinReaderWithKey};
inline constexpr EntityId kSedpSubscriptionsWriter{{0x00, 0x00, 0x04}, EntityKind::BuiltinWriterWithKey};
inline constexpr EntityId kSedpSubscriptionsReader{{0x00, 0x00, 0x04}, EntityKind::BuiltinReaderWithKey};
inline constexpr EntityId kWlpWriter{{0x00, 0x02, 0x00}, EntityKind::BuiltinWriterWithKey};
inline constexpr EntityId kWlpReader{{0x00, 0x02, 0x00}, EntityKind::BuiltinReaderWithKey};
// Participant stateless messages and the volatile-secure endpoints of the
// DDS-Security builtin stack.
inline constexpr EntityId kStatelessWriter{{0x00, 0x02, 0x01}, EntityKind::BuiltinWriterNoKey};
inline constexpr EntityId kStatelessReader{{0x00, 0x02, 0x01}, EntityKind::BuiltinReaderNoKey};
inline constexpr EntityId kVolatileSecureWriter{{0xFF, 0x02, 0x02}, EntityKind::BuiltinWriterWithKey};
inline constexpr EntityId kVolatileSecureReader{{0xFF, 0x02, 0x02}, EntityKind::BuiltinReaderWithKey};
// The TypeLookup service's request and reply endpoints.
inline constexpr EntityId kTypeLookupRequestWriter{{0x00, 0x03, 0x00}, EntityKind::BuiltinWriterNoKey};
inline constexpr EntityId kTypeLookupRequestReader{{0x00, 0x03, 0x00}, EntityKind::BuiltinReaderNoKey};
inline constexpr EntityId kTypeLookupReplyWriter{{0x00, 0x03, 0x01}, EntityKind::BuiltinWriterNoKey};
inline constexpr EntityId kTypeLookupReplyReader{{0x00, 0x03, 0x01}, EntityKind::BuiltinReaderNoKey};

}  // namespace trellic_discovery::builtin_entity_ids
