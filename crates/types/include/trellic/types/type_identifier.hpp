#pragma once

// Type identifiers: a discriminator octet followed by a body, written with the
// CDR buffer. Small identifiers name a type inline (primitives, bounded strings,
// plain collections of other identifiers); the others refer to a type object
// through its 14-octet equivalence hash, which is carried and never computed.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "trellic/cdr/buffer.hpp"
#include "trellic/cdr/error.hpp"
#include "trellic/types/indirect.hpp"

namespace trellic_types::type_identifier {

using trellic_cdr::DecodeError;
using trellic_cdr::EncodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

struct EquivalenceHash {
  std::array<std::uint8_t, 14> bytes{};
  friend auto operator<=>(const EquivalenceHash&, const EquivalenceHash&) = default;
};

// Each enumerator's value is its discriminator octet.
enum class PrimitiveKind : std::uint8_t {
  Boolean = 0x01,
  Byte = 0x02,
  Int16 = 0x03,
  Int32 = 0x04,
  Int64 = 0x05,
  UInt16 = 0x06,
  UInt32 = 0x07,
  UInt64 = 0x08,
  Float32 = 0x09,
  Float64 = 0x0A,
  Float128 = 0x0B,
  Int8 = 0x0C,
  UInt8 = 0x0D,
  Char8 = 0x10,
  Char16 = 0x11,
};

// Both fields are carried unchanged, never interpreted.
struct CollectionHeader {
  std::uint8_t equivalence_kind = 0;
  std::uint16_t element_flags = 0;
  friend bool operator==(const CollectionHeader&, const CollectionHeader&) = default;
};

inline constexpr std::uint8_t kDiscriminatorNone = 0x00;
inline constexpr std::uint8_t kDiscriminatorString8Small = 0x70;
inline constexpr std::uint8_t kDiscriminatorString8Large = 0x71;
inline constexpr std::uint8_t kDiscriminatorString16Small = 0x72;
inline constexpr std::uint8_t kDiscriminatorString16Large = 0x73;
inline constexpr std::uint8_t kDiscriminatorPlainSequenceSmall = 0x80;
inline constexpr std::uint8_t kDiscriminatorPlainSequenceLarge = 0x81;
inline constexpr std::uint8_t kDiscriminatorPlainArraySmall = 0x90;
inline constexpr std::uint8_t kDiscriminatorPlainArrayLarge = 0x91;
inline constexpr std::uint8_t kDiscriminatorPlainMapSmall = 0xA0;
inline constexpr std::uint8_t kDiscriminatorPlainMapLarge = 0xA1;
inline constexpr std::uint8_t kDiscriminatorStronglyConnectedComponent = 0xB0;
inline constexpr std::uint8_t kDiscriminatorEquivalenceHashMinimal = 0xF1;
inline constexpr std::uint8_t kDiscriminatorEquivalenceHashComplete = 0xF2;

// Identifiers nest at most this many levels, the outermost included.
inline constexpr std::uint32_t kMaxNestingLevels = 16;

class TypeIdentifier;

// A bound of 0 means unbounded in every variant that has one.
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Primitive {
  PrimitiveKind kind = PrimitiveKind::Boolean;
  friend bool operator==(const Primitive&, const Primitive&) = default;
};
struct String8Small {
  std::uint8_t bound = 0;
  friend bool operator==(const String8Small&, const String8Small&) = default;
};
struct String8Large {
  std::uint32_t bound = 0;
  friend bool operator==(const String8Large&, const String8Large&) = default;
};
struct String16Small {
  std::uint8_t bound = 0;
  friend bool operator==(const String16Small&, const String16Small&) = default;
};
struct String16Large {
  std::uint32_t bound = 0;
  friend bool operator==(const String16Large&, const String16Large&) = default;
};
struct PlainSequenceSmall {
  CollectionHeader header;
  std::uint8_t bound = 0;
  Indirect<TypeIdentifier> element;
  friend bool operator==(const PlainSequenceSmall&, const PlainSequenceSmall&) = default;
};
struct PlainSequenceLarge {
  CollectionHeader header;
  std::uint32_t bound = 0;
  Indirect<TypeIdentifier> element;
  friend bool operator==(const PlainSequenceLarge&, const PlainSequenceLarge&) = default;
};
struct PlainArraySmall {
  CollectionHeader header;
  std::vector<std::uint8_t> dimensions;
  Indirect<TypeIdentifier> element;
  friend bool operator==(const PlainArraySmall&, const PlainArraySmall&) = default;
};
struct PlainArrayLarge {
  CollectionHeader header;
  std::vector<std::uint32_t> dimensions;
  Indirect<TypeIdentifier> element;
  friend bool operator==(const PlainArrayLarge&, const PlainArrayLarge&) = default;
};
// The header describes the element.
struct PlainMapSmall {
  CollectionHeader header;
  std::uint8_t bound = 0;
  Indirect<TypeIdentifier> element;
  std::uint16_t key_flags = 0;
  Indirect<TypeIdentifier> key;
  friend bool operator==(const PlainMapSmall&, const PlainMapSmall&) = default;
};
struct PlainMapLarge {
  CollectionHeader header;
  std::uint32_t bound = 0;
  Indirect<TypeIdentifier> element;
  std::uint16_t key_flags = 0;
  Indirect<TypeIdentifier> key;
  friend bool operator==(const PlainMapLarge&, const PlainMapLarge&) = default;
};
struct StronglyConnectedComponent {
  EquivalenceHash hash;
  std::int32_t scc_length = 0;
  std::int32_t scc_index = 0;
  friend bool operator==(const StronglyConnectedComponent&, const StronglyConnectedComponent&) = default;
};
struct EquivalenceHashMinimal {
  EquivalenceHash hash;
  friend bool operator==(const EquivalenceHashMinimal&, const EquivalenceHashMinimal&) = default;
};
struct EquivalenceHashComplete {
  EquivalenceHash hash;
  friend bool operator==(const EquivalenceHashComplete&, const EquivalenceHashComplete&) = default;
};
// A discriminator this system does not know; kept so that it is written back.
struct Unknown {
  std::uint8_t octet = 0;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

// Copies are deep; equality is structural.
class TypeIdentifier {
 public:
  using Variant = std::variant<None, Primitive, String8Small, String8Large, String16Small, String16Large,
                               PlainSequenceSmall, PlainSequenceLarge, PlainArraySmall, PlainArrayLarge,
                               PlainMapSmall, PlainMapLarge, StronglyConnectedComponent, EquivalenceHashMinimal,
                               EquivalenceHashComplete, Unknown>;

  TypeIdentifier() = default;
  template <typename V>
    requires std::is_constructible_v<Variant, V&&>
  TypeIdentifier(V&& value) : variant_(std::forward<V>(value)) {}  // NOLINT: implicit, like the variant

  const Variant& variant() const { return variant_; }
  Variant& variant() { return variant_; }
  template <typename V>
  const V* get_if() const {
    return std::get_if<V>(&variant_);
  }

  // The octet that starts the identifier on the wire.
  std::uint8_t discriminator() const;

  // Appends the identifier. Fails only for an array of more than 2^32 - 1
  // dimensions or a strongly connected component whose index is not below its
  // non-negative length; the octets before the failing field stay written.
  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;

  // Reads one identifier; callers pass depth 0. Identifiers nested deeper than
  // kMaxNestingLevels fail with LimitExceeded.
  static std::expected<TypeIdentifier, DecodeError> decode_with_depth(BufferReader& reader, std::uint32_t depth);

  friend bool operator==(const TypeIdentifier&, const TypeIdentifier&) = default;

 private:
  Variant variant_;
};

std::expected<CollectionHeader, DecodeError> decode_collection_header(BufferReader& reader);

}  // namespace trellic_types::type_identifier
