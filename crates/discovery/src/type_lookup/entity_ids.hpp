#pragma once

// Entity ids of the TypeLookup endpoints. Requests arrive at the request
// reader; replies leave from the reply writer to the peer's reply reader.

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::type_lookup::entity_ids {

using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;

inline constexpr EntityId kRequestReader{{0x00, 0x03, 0x00}, EntityKind::BuiltinReaderNoKey};
inline constexpr EntityId kReplyReader{{0x00, 0x03, 0x01}, EntityKind::BuiltinReaderNoKey};
inline constexpr EntityId kReplyWriter{{0x00, 0x03, 0x01}, EntityKind::BuiltinWriterNoKey};

}  // namespace trellic_discovery::type_lookup::entity_ids
