#pragma once

// The body of the RTPS 2.5 header extension (submessage id 0x80): optional
// fields selected by the flags octet. Read only; nothing in the system
// compares the message length or checksum with anything.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>

#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::header_extension {

// Largest header-extension body accepted.
inline constexpr std::size_t MAX_HE_LENGTH = 16384;

struct Crc32 {
  std::uint32_t value = 0;
  friend bool operator==(const Crc32&, const Crc32&) = default;
};
struct Crc64 {
  std::uint64_t value = 0;
  friend bool operator==(const Crc64&, const Crc64&) = default;
};
struct Md5 {
  std::array<std::uint8_t, 16> value{};
  friend bool operator==(const Md5&, const Md5&) = default;
};
// std::monostate: no checksum.
using Checksum = std::variant<std::monostate, Crc32, Crc64, Md5>;

struct HeaderExtension {
  bool little_endian = true;
  std::optional<std::uint32_t> message_length;
  std::optional<wire_types::Time> timestamp;
  std::optional<std::array<std::uint8_t, 4>> extension_4;
  std::optional<std::array<std::uint8_t, 8>> extension_8;
  Checksum checksum;
  std::optional<parameter_list::ParameterList> parameters;

  static std::expected<HeaderExtension, WireError> decode_body(std::span<const std::uint8_t> body,
                                                               std::uint8_t flags);

  friend bool operator==(const HeaderExtension&, const HeaderExtension&) = default;
};

}  // namespace trellic_rtps::header_extension
