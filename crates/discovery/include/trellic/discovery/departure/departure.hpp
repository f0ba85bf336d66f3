#pragma once

// The announcement that a participant or an endpoint has left: a DATA of the
// builtin writer that announced it, carrying in its inline QoS the entity's
// key hash (its GUID) and a status info with the disposed and unregistered
// bits, the key flag instead of the data flag, and the serialized key (a
// parameter list holding the GUID) as its payload. Readers learn of the
// departure from the status info, whatever the payload.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::departure {

using trellic_rtps::WireError;
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::submessages::DataSubmessage;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::SequenceNumber;

// Parameter ids of the GUID that keys each builtin topic.
inline constexpr std::uint16_t kPidParticipantGuid = 0x0050;
inline constexpr std::uint16_t kPidEndpointGuid = 0x005A;

// The serialized key: encapsulation 00 03 00 00, the GUID under pid, the
// sentinel.
std::vector<std::uint8_t> serialized_key(std::uint16_t pid, const Guid& key);

// One DATA submessage (header and body, little endian) announcing the
// departure of key.
std::expected<std::vector<std::uint8_t>, WireError> departure_submessage(const EntityId& reader, const EntityId& writer,
                                                                         SequenceNumber sn, std::uint16_t key_pid,
                                                                         const Guid& key);

// One datagram from source holding that submessage, after an INFO_DST for
// destination when one is given.
std::expected<std::vector<std::uint8_t>, WireError> departure_datagram(
    const trellic_rtps::wire_types::GuidPrefix& source, const trellic_rtps::wire_types::VendorId& vendor,
    const std::optional<trellic_rtps::wire_types::GuidPrefix>& destination, const EntityId& reader,
    const EntityId& writer, SequenceNumber sn, std::uint16_t key_pid, const Guid& key);

// The GUID a DATA announces as gone: present when its inline QoS carries a
// status info with the disposed or the unregistered bit. The key hash names
// it; without one, the GUID under key_pid in the payload, else none.
std::optional<Guid> departed(const DataSubmessage& data, std::uint16_t key_pid);

// The GUID under key_pid in a serialized key or announcement (a parameter
// list after its encapsulation header); none when there is none.
std::optional<Guid> guid_in_serialized_key(std::span<const std::uint8_t> payload, std::uint16_t key_pid);

// Rewrites, in datagrams that a builtin writer produced, every DATA of that
// writer whose sequence number departures names into the departure of the
// GUID named there. Other submessages are copied unchanged. A datagram in
// which that cannot be done (its submessages do not parse, or a departure
// cannot be written) is removed: the bare key must not go out as a live
// announcement.
void mark_departures(std::vector<OutboundDatagram>& datagrams, const EntityId& writer, std::uint16_t key_pid,
                     const std::map<SequenceNumber, Guid>& departures);

}  // namespace trellic_discovery::departure
