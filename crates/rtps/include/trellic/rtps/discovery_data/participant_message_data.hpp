#pragma once

// The sample of the writer-liveliness protocol: a participant asserting that
// its writers are alive. Written with the full 16-octet GUID before the kind;
// the older form with only the 12-octet GUID prefix is read too.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps::participant_message_data {

inline constexpr std::size_t MAX_DATA_LEN = 4096;

struct ParticipantMessageData {
  // The 16 wire octets: prefix, entity key, entity kind.
  std::array<std::uint8_t, 16> participant_guid{};
  std::uint32_t kind = 0;
  std::vector<std::uint8_t> data;  // at most MAX_DATA_LEN octets

  // CDR encapsulation 00 01 (little endian) or 00 00, then GUID, kind, data
  // length and data, unpadded.
  std::expected<std::vector<std::uint8_t>, WireError> to_cdr(bool little_endian) const;
  // Accepts the encapsulations 00 00, 00 01, 00 06 and 00 07. The form is
  // chosen by the body length alone: 24 octets or more hold a full GUID, 20 to
  // 23 a prefix that stands for the prefix's participant GUID.
  static std::expected<ParticipantMessageData, WireError> from_cdr(std::span<const std::uint8_t> bytes);

  friend bool operator==(const ParticipantMessageData&, const ParticipantMessageData&) = default;
};

}  // namespace trellic_rtps::participant_message_data
