#pragma once

// The participant generic message: what the stateless and volatile-secure
// builtin endpoints carry from participant to participant. Its wire form is
// the little-endian CDR body that follows a DATA payload's encapsulation
// header; GUIDs stay the 16 octets received, with no rule applied to them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "trellic/security/security_error.hpp"
#include "trellic/security/token.hpp"

namespace trellic_security::generic_message {

// Largest body, message data count, message class id (length field counting
// the NUL) and message data element that a message may carry.
inline constexpr std::size_t kMaxBodyBytes = 262144;
inline constexpr std::uint32_t kMaxMessageData = 64;
inline constexpr std::uint32_t kMaxStringLength = 257;
inline constexpr std::uint32_t kMaxOctetSeqBytes = 262144;

using RawGuid = std::array<std::uint8_t, 16>;

struct MessageIdentity {
  RawGuid source_guid{};
  std::int64_t sequence_number = 0;
  friend bool operator==(const MessageIdentity&, const MessageIdentity&) = default;
};

struct ParticipantGenericMessage {
  MessageIdentity message_identity;
  MessageIdentity related_message_identity;
  RawGuid destination_participant_guid{};
  RawGuid destination_endpoint_guid{};
  RawGuid source_endpoint_guid{};
  std::string message_class_id;                 // at most 256 octets
  std::vector<token::DataHolder> message_data;  // at most 64

  // Decodes the octets after the encapsulation header. Octets after the last
  // message data element are ignored.
  static std::expected<ParticipantGenericMessage, SecurityError> from_cdr_le(std::span<const std::uint8_t> body);

  friend bool operator==(const ParticipantGenericMessage&, const ParticipantGenericMessage&) = default;
};

// Little-endian reads over one message body. Alignment counts from the
// body's first octet.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> octets) : octets_(octets) {}

  std::expected<std::uint32_t, SecurityError> read_u32();
  // Moves to the next multiple of n; false when that is past the end.
  bool align(std::size_t n);
  // The next n octets, unaligned.
  std::expected<std::span<const std::uint8_t>, SecurityError> read_octets(std::size_t n);

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return octets_.size() - offset_; }

 private:
  std::span<const std::uint8_t> octets_;
  std::size_t offset_ = 0;
};

// A 16-octet GUID, then the sequence number aligned to 8.
std::expected<MessageIdentity, SecurityError> decode_message_identity(Cursor& cursor);
// A length of 1 to 257 counting the NUL, then the text and its NUL.
std::expected<std::string, SecurityError> decode_string(Cursor& cursor);
// A length of at most 262144 and that many octets, a view into the body.
std::expected<std::span<const std::uint8_t>, SecurityError> decode_octet_seq(Cursor& cursor);

}  // namespace trellic_security::generic_message
