#pragma once

// The name/value text properties that participant data carries as one
// parameter value. Binary properties exist only on the wire: none are written,
// and those read are checked and skipped.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps::property_list {

inline constexpr std::size_t MAX_PROPERTIES = 1024;
// Also the cap of a binary property value. The writer measures strings without
// their NUL and the reader with it, so a string of exactly this length is
// written but not read back.
inline constexpr std::size_t MAX_PROPERTY_STRING_LEN = 65536;

struct WireProperty {
  std::string name;
  std::string value;
  friend bool operator==(const WireProperty&, const WireProperty&) = default;
};

struct WirePropertyList {
  std::vector<WireProperty> properties;

  // The parameter value: string count, each name and value as a padded CDR
  // string, then a binary count of 0.
  std::expected<std::vector<std::uint8_t>, WireError> encode(bool little_endian) const;
  // Octets after the last binary property are ignored.
  static std::expected<WirePropertyList, WireError> decode(std::span<const std::uint8_t> bytes, bool little_endian);

  bool empty() const { return properties.empty(); }
  friend bool operator==(const WirePropertyList&, const WirePropertyList&) = default;
};

// Appends length + 1, the text and a NUL; no padding.
std::expected<void, WireError> write_cdr_string(std::vector<std::uint8_t>& out, std::string_view text,
                                                bool little_endian);
// Reads one CDR string at position and advances it past the NUL.
std::expected<std::string, WireError> read_cdr_string(std::span<const std::uint8_t> bytes, std::size_t& position,
                                                      bool little_endian);

}  // namespace trellic_rtps::property_list
