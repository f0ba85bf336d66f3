#pragma once

// Tokens: the class id, text properties and binary properties that one
// element of a security message's data carries.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "trellic/security/security_error.hpp"

namespace trellic_security::token {

// Largest whole token, property count, binary property count, text (with its
// NUL) and binary value that a token may carry.
inline constexpr std::size_t kMaxTokenBytes = 65536;
inline constexpr std::uint32_t kMaxProperties = 256;
inline constexpr std::uint32_t kMaxBinaryProperties = 256;
inline constexpr std::uint32_t kMaxStringBytes = 8192;
inline constexpr std::uint32_t kMaxBinaryValueBytes = 8192;

// A text property of a token; not the property-list entry of participant data.
struct WireProperty {
  std::string name;
  std::string value;
  friend bool operator==(const WireProperty&, const WireProperty&) = default;
};

struct BinaryProperty {
  std::string name;
  std::vector<std::uint8_t> value;
  friend bool operator==(const BinaryProperty&, const BinaryProperty&) = default;
};

struct DataHolder {
  std::string class_id;
  std::vector<WireProperty> properties;
  std::vector<BinaryProperty> binary_properties;
  friend bool operator==(const DataHolder&, const DataHolder&) = default;
};

// Little-endian reads over one token. Alignment counts from the token's first
// octet.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> octets) : octets_(octets) {}

  // Moves to the next multiple of 4 (the move stands even when the read then
  // fails) and reads four octets.
  std::expected<std::uint32_t, SecurityError> read_u32();
  // A length (at most 8192) and that many octets, the last one NUL and the
  // others UTF-8; length 0 is the empty text.
  std::expected<std::string, SecurityError> read_string();
  // The next n octets, unaligned, when that many are left.
  std::expected<std::span<const std::uint8_t>, SecurityError> read_octets(std::size_t n, const char* truncated_text);

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return offset_ < octets_.size() ? octets_.size() - offset_ : 0; }

 private:
  std::span<const std::uint8_t> octets_;
  std::size_t offset_ = 0;
};

// Decodes one token. Octets after the last binary property are ignored.
// Every cap is checked before memory is reserved or copied for it.
std::expected<DataHolder, SecurityError> decode(std::span<const std::uint8_t> octets);

}  // namespace trellic_security::token
