#pragma once

// Identifiers and small values that every RTPS message carries.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <utility>

#include "trellic/foundation/endian.hpp"

namespace trellic_rtps::wire_types {

// Identifiers are compared for every submessage received and every sample
// delivered. Read as big-endian integers, their octets order as they do
// bytewise, in a few loads instead of a call to memcmp.
struct GuidPrefix {
  std::array<std::uint8_t, 12> bytes{};

  // Octets 0..7 and 8..11, big-endian.
  std::pair<std::uint64_t, std::uint32_t> words() const {
    return {trellic_foundation::endian::load_be<std::uint64_t>(bytes.data()),
            trellic_foundation::endian::load_be<std::uint32_t>(bytes.data() + 8)};
  }
  friend bool operator==(const GuidPrefix& a, const GuidPrefix& b) { return a.words() == b.words(); }
  friend std::strong_ordering operator<=>(const GuidPrefix& a, const GuidPrefix& b) {
    return a.words() <=> b.words();
  }
};

// Only the named kinds exist in memory; from_octet maps every other octet
// read from the wire to Unknown.
enum class EntityKind : std::uint8_t {
  Unknown = 0x00,
  UserWriterWithKey = 0x02,
  UserWriterNoKey = 0x03,
  UserReaderNoKey = 0x04,
  UserReaderWithKey = 0x07,
  Participant = 0xC1,
  BuiltinWriterWithKey = 0xC2,
  BuiltinWriterNoKey = 0xC3,
  BuiltinReaderNoKey = 0xC4,
  BuiltinReaderWithKey = 0xC7,
};

EntityKind entity_kind_from_octet(std::uint8_t octet);
const char* debug_text(EntityKind kind);

struct EntityId {
  std::array<std::uint8_t, 3> entity_key{};
  EntityKind entity_kind = EntityKind::Unknown;

  // Four wire octets: key, then kind (under the kind rule).
  static EntityId from_bytes(const std::uint8_t* four);
  std::array<std::uint8_t, 4> to_bytes() const;
  // EntityId { entity_key: [0, 1, 0], entity_kind: Participant }
  std::string debug() const;

  // Key octets, then kind, big-endian: ordered as the four wire octets.
  constexpr std::uint32_t word() const {
    return std::uint32_t{entity_key[0]} << 24 | std::uint32_t{entity_key[1]} << 16 |
           std::uint32_t{entity_key[2]} << 8 | static_cast<std::uint8_t>(entity_kind);
  }
  friend constexpr bool operator==(const EntityId& a, const EntityId& b) { return a.word() == b.word(); }
  friend constexpr std::strong_ordering operator<=>(const EntityId& a, const EntityId& b) {
    return a.word() <=> b.word();
  }
};

// Well-known entity ids.
inline constexpr EntityId kEntityIdUnknown{{0, 0, 0}, EntityKind::Unknown};
inline constexpr EntityId kEntityIdParticipant{{0, 0, 1}, EntityKind::Participant};

struct Guid {
  GuidPrefix prefix;
  EntityId entity_id;

  // Prefix from octets 0..11, key from 12..14, kind from 15 under the kind rule.
  static Guid from_bytes(const std::uint8_t* sixteen);
  std::array<std::uint8_t, 16> to_bytes() const;

  // Bytewise order of the 16 wire octets.
  friend auto operator<=>(const Guid&, const Guid&) = default;
};

// Signed 64-bit; a writer's first sample has 1. On the wire: high i32, low u32.
using SequenceNumber = std::int64_t;

constexpr std::int32_t sequence_number_high(SequenceNumber sn) { return static_cast<std::int32_t>(sn >> 32); }
constexpr std::uint32_t sequence_number_low(SequenceNumber sn) { return static_cast<std::uint32_t>(sn); }
constexpr SequenceNumber sequence_number_from_parts(std::int32_t high, std::uint32_t low) {
  return static_cast<SequenceNumber>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | low);
}

// Unsigned 32-bit; a sample's first fragment has 1.
using FragmentNumber = std::uint32_t;

inline constexpr std::int32_t kLocatorKindUdpV4 = 1;
inline constexpr std::size_t kLocatorSize = 24;

struct Locator {
  std::int32_t kind = kLocatorKindUdpV4;
  std::uint32_t port = 0;
  std::array<std::uint8_t, 16> address{};  // IPv4 in the last four octets

  static Locator udp_v4(std::array<std::uint8_t, 4> ip, std::uint32_t port);
  // Kind and port in the given byte order, then the 16 address octets as they
  // stand. Reading takes any kind; callers check it with is_accepted_locator_kind.
  static Locator from_bytes(const std::uint8_t* twenty_four, bool little_endian);
  std::array<std::uint8_t, kLocatorSize> to_bytes(bool little_endian) const;
  std::array<std::uint8_t, 4> ipv4() const { return {address[12], address[13], address[14], address[15]}; }

  friend auto operator<=>(const Locator&, const Locator&) = default;
};

// Kinds that a decoder accepts: -1, 0, 1, 2, 4, 8, 0x81000000, 0x81000001.
bool is_accepted_locator_kind(std::int32_t kind);

// RTPS Time_t; carried, never interpreted.
struct Time {
  std::int32_t seconds = 0;
  std::uint32_t fraction = 0;
  friend auto operator<=>(const Time&, const Time&) = default;
};

struct ProtocolVersion {
  std::uint8_t major = 2;
  std::uint8_t minor = 5;
  friend auto operator<=>(const ProtocolVersion&, const ProtocolVersion&) = default;
};

using VendorId = std::array<std::uint8_t, 2>;
inline constexpr VendorId kTrellicVendorId{0x01, 0xF0};

inline constexpr std::size_t kRtpsHeaderSize = 20;

struct RtpsHeader {
  GuidPrefix guid_prefix;
  ProtocolVersion version;
  VendorId vendor_id = kTrellicVendorId;

  // "RTPS", version, vendor id, GUID prefix.
  std::array<std::uint8_t, kRtpsHeaderSize> to_bytes() const;
};

}  // namespace trellic_rtps::wire_types
