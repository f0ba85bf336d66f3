#pragma once

// What a sample type offers that the builtin sinks can queue: it appends its
// own encoding to a byte array.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>
#include <vector>

namespace trellic_dcps::dds_type {

struct EncodeError {
  const char* text;  // static

  friend bool operator==(const EncodeError& a, const EncodeError& b) { return std::strcmp(a.text, b.text) == 0; }
};

using EncodeResult = std::expected<void, EncodeError>;

// encode appends to output; on failure output keeps what was appended
// before the failure.
template <typename T>
concept DdsType = requires(const T& value, std::vector<std::uint8_t>& output) {
  { value.encode(output) } -> std::same_as<EncodeResult>;
};

}  // namespace trellic_dcps::dds_type
