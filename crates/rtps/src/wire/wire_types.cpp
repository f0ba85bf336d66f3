/*
 * Converts the RTPS identity and address types to and from wire octets. An EntityId is three key
 * octets plus a kind octet, and a Guid is a 12-octet prefix followed by an EntityId. A Locator is
 * a signed kind, a port and an address, and the RTPS header starts with the four magic letters.
 * Ids and prefixes are copied as raw octets. Locator kind and port follow the byte order the
 * caller gives.
 */
#include "trellic/rtps/wire/wire_types.hpp"

#include <algorithm>

#include "trellic/foundation/endian.hpp"

namespace trellic_rtps::wire_types {

// Any octet not in this list maps to Unknown, so an id read with an unrecognized kind octet does
// not keep that octet when written back.
EntityKind entity_kind_from_octet(std::uint8_t octet) {
  switch (octet) {
    case 0x02: case 0x03: case 0x04: case 0x07:
    case 0xC1: case 0xC2: case 0xC3: case 0xC4: case 0xC7:
      return static_cast<EntityKind>(octet);
    default:
      return EntityKind::Unknown;
  }
}

const char* debug_text(EntityKind kind) {
  switch (kind) {
    case EntityKind::Unknown: return "Unknown";
    case EntityKind::UserWriterWithKey: return "UserWriterWithKey";
    case EntityKind::UserWriterNoKey: return "UserWriterNoKey";
    case EntityKind::UserReaderNoKey: return "UserReaderNoKey";
    case EntityKind::UserReaderWithKey: return "UserReaderWithKey";
    case EntityKind::Participant: return "Participant";
    case EntityKind::BuiltinWriterWithKey: return "BuiltinWriterWithKey";
    case EntityKind::BuiltinWriterNoKey: return "BuiltinWriterNoKey";
    case EntityKind::BuiltinReaderNoKey: return "BuiltinReaderNoKey";
    case EntityKind::BuiltinReaderWithKey: return "BuiltinReaderWithKey";
  }
  return "Unknown";
}

// Needs 4 readable octets: the key first, then the kind.
EntityId EntityId::from_bytes(const std::uint8_t* four) {
  return EntityId{{four[0], four[1], four[2]}, entity_kind_from_octet(four[3])};
}

std::array<std::uint8_t, 4> EntityId::to_bytes() const {
  return {entity_key[0], entity_key[1], entity_key[2], static_cast<std::uint8_t>(entity_kind)};
}

std::string EntityId::debug() const {
  return "EntityId { entity_key: [" + std::to_string(entity_key[0]) + ", " + std::to_string(entity_key[1]) + ", " +
         std::to_string(entity_key[2]) + "], entity_kind: " + debug_text(entity_kind) + " }";
}

// Needs 16 readable octets: the 12-octet prefix, then the 4-octet entity id.
Guid Guid::from_bytes(const std::uint8_t* sixteen) {
  Guid guid;
  std::copy(sixteen, sixteen + 12, guid.prefix.bytes.begin());
  guid.entity_id = EntityId::from_bytes(sixteen + 12);
  return guid;
}

std::array<std::uint8_t, 16> Guid::to_bytes() const {
  std::array<std::uint8_t, 16> out{};
  std::copy(prefix.bytes.begin(), prefix.bytes.end(), out.begin());
  const auto id = entity_id.to_bytes();
  std::copy(id.begin(), id.end(), out.begin() + 12);
  return out;
}

// The four IPv4 octets go into address positions 12 to 15.
Locator Locator::udp_v4(std::array<std::uint8_t, 4> ip, std::uint32_t port) {
  Locator locator;
  locator.kind = kLocatorKindUdpV4;
  locator.port = port;
  std::copy(ip.begin(), ip.end(), locator.address.begin() + 12);
  return locator;
}

// Layout: kind at 0 to 3 (signed), port at 4 to 7, and the address from 8 up to kLocatorSize; the
// caller must provide kLocatorSize readable octets.
Locator Locator::from_bytes(const std::uint8_t* twenty_four, bool little_endian) {
  namespace endian = trellic_foundation::endian;
  Locator locator;
  locator.kind = endian::load<std::int32_t>(twenty_four, little_endian);
  locator.port = endian::load<std::uint32_t>(twenty_four + 4, little_endian);
  std::copy(twenty_four + 8, twenty_four + kLocatorSize, locator.address.begin());
  return locator;
}

std::array<std::uint8_t, kLocatorSize> Locator::to_bytes(bool little_endian) const {
  namespace endian = trellic_foundation::endian;
  std::array<std::uint8_t, kLocatorSize> out{};
  endian::store(out.data(), kind, little_endian);
  endian::store(out.data() + 4, port, little_endian);
  std::copy(address.begin(), address.end(), out.begin() + 8);
  return out;
}

bool is_accepted_locator_kind(std::int32_t kind) {
  // The comparison is done unsigned, so a kind of −1 matches 0xFFFFFFFF. read_locator_list rejects
  // every value not listed here.
  switch (static_cast<std::uint32_t>(kind)) {
    case 0xFFFFFFFFu: case 0: case 1: case 2: case 4: case 8: case 0x81000000u: case 0x81000001u:
      return true;
    default:
      return false;
  }
}

std::array<std::uint8_t, kRtpsHeaderSize> RtpsHeader::to_bytes() const {
  // Magic letters at 0 to 3, version at 4 and 5, vendor id at 6 and 7, and the GUID prefix from
  // offset 8.
  std::array<std::uint8_t, kRtpsHeaderSize> out{'R', 'T', 'P', 'S', version.major, version.minor,
                                                vendor_id[0], vendor_id[1]};
  std::copy(guid_prefix.bytes.begin(), guid_prefix.bytes.end(), out.begin() + 8);
  return out;
}

}  // namespace trellic_rtps::wire_types
