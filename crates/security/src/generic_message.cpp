/*
 * Decodes the little-endian CDR body of a participant generic message into owned fields, stopping
 * with a fixed-text decode error at the first malformed or over-cap item. One Cursor walks the
 * body, with offsets counted from its first octet. decode_message_identity, decode_string and
 * decode_octet_seq each advance that shared cursor, so from_cdr_le must call them in wire order.
 * Each message data element is cut out as a view of the body and passed to token::decode, which
 * counts its own alignment from the element's first octet.
 */
#include "trellic/security/generic_message.hpp"

#include <algorithm>
#include <utility>

#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/utf8.hpp"

namespace trellic_security::generic_message {

namespace {

constexpr const char* kTruncated = "generic_message: truncated";

std::unexpected<SecurityError> fail(const char* text) { return std::unexpected(SecurityError::decode(text)); }

RawGuid to_guid(std::span<const std::uint8_t> sixteen) {
  RawGuid guid;
  std::copy(sixteen.begin(), sixteen.end(), guid.begin());
  return guid;
}

// The three GUIDs that follow the two identities, unaligned.
constexpr std::size_t kEndpointGuidsBytes = 48;
// The smallest element of the message data: a length of 0.
constexpr std::size_t kMinElementBytes = 4;

}  // namespace

// Rounds up to a multiple of n: offset 21 with n 8 gives (21+7)/8*8 = 24. An aligned position
// equal to the size is accepted and leaves the cursor at the end. On failure the offset is not
// moved.
bool Cursor::align(std::size_t n) {
  const std::size_t aligned = (offset_ + n - 1) / n * n;
  if (aligned > octets_.size()) return false;
  offset_ = aligned;
  return true;
}

std::expected<std::uint32_t, SecurityError> Cursor::read_u32() {
  // A failed alignment and too few octets after it both give the same truncated error.
  auto octets = align(4) ? read_octets(4) : fail(kTruncated);
  if (!octets) return std::unexpected(octets.error());
  return trellic_foundation::endian::load_le<std::uint32_t>(octets->data());
}

std::expected<std::span<const std::uint8_t>, SecurityError> Cursor::read_octets(std::size_t n) {
  if (remaining() < n) return fail(kTruncated);
  const auto octets = octets_.subspan(offset_, n);
  offset_ += n;
  return octets;
}

std::expected<MessageIdentity, SecurityError> decode_message_identity(Cursor& cursor) {
  auto guid = cursor.read_octets(16);
  if (!guid) return std::unexpected(guid.error());
  // The sequence number starts at the next multiple of 8. The first identity reads its GUID from 0
  // to 16 and its sequence from 16 to 24; the second reads 24 to 40 and 40 to 48.
  auto sequence = cursor.align(8) ? cursor.read_octets(8) : fail(kTruncated);
  if (!sequence) return std::unexpected(sequence.error());
  return MessageIdentity{to_guid(*guid), trellic_foundation::endian::load_le<std::int64_t>(sequence->data())};
}

std::expected<std::string, SecurityError> decode_string(Cursor& cursor) {
  auto n = cursor.read_u32();
  if (!n) return std::unexpected(n.error());
  // Length 0 is rejected because the count must include the NUL: "ab" arrives as length 3, then
  // 'a', 'b', 0.
  if (*n == 0) return fail("generic_message: zero-length string (no NUL)");
  if (*n > kMaxStringLength) return fail("generic_message: string > cap");
  auto octets = cursor.read_octets(*n);
  if (!octets) return std::unexpected(octets.error());
  // n is at least 1 here, so octets is not empty. The final NUL is dropped before the UTF-8 check
  // and the copy.
  if (octets->back() != 0x00) return fail("generic_message: missing terminating NUL");
  const auto text = octets->first(octets->size() - 1);
  if (!trellic_foundation::is_valid_utf8(text)) return fail("generic_message: non-utf8");
  return std::string(text.begin(), text.end());
}

std::expected<std::span<const std::uint8_t>, SecurityError> decode_octet_seq(Cursor& cursor) {
  auto m = cursor.read_u32();
  if (!m) return std::unexpected(m.error());
  if (*m > kMaxOctetSeqBytes) return fail("generic_message: octet_seq > cap");
  // The returned span points into the caller's body and is valid only while that body is.
  return cursor.read_octets(*m);
}

std::expected<ParticipantGenericMessage, SecurityError> ParticipantGenericMessage::from_cdr_le(
    std::span<const std::uint8_t> body) {
  // Checked before anything is read, so an oversized body is rejected without decoding.
  if (body.size() > kMaxBodyBytes) return fail("generic_message: payload exceeds DoS cap");
  Cursor cursor(body);
  ParticipantGenericMessage message;

  auto identity = decode_message_identity(cursor);
  if (!identity) return std::unexpected(identity.error());
  message.message_identity = *identity;
  auto related = decode_message_identity(cursor);
  if (!related) return std::unexpected(related.error());
  message.related_message_identity = *related;

  // The three endpoint GUIDs follow the identities back to back without alignment, at offsets 48
  // to 96. They are read as one block and split into 16-octet pieces.
  auto guids = cursor.read_octets(kEndpointGuidsBytes);
  if (!guids) return std::unexpected(guids.error());
  message.destination_participant_guid = to_guid(guids->subspan(0, 16));
  message.destination_endpoint_guid = to_guid(guids->subspan(16, 16));
  message.source_endpoint_guid = to_guid(guids->subspan(32, 16));

  auto class_id = decode_string(cursor);
  if (!class_id) return std::unexpected(class_id.error());
  message.message_class_id = std::move(*class_id);

  auto count = cursor.read_u32();
  if (!count) return std::unexpected(count.error());
  if (*count > kMaxMessageData) return fail("generic_message: message_data sequence too long");
  // The bound passed is how many four-octet elements the rest of the body could hold: 40 octets
  // left give 10, even when the count says 64.
  trellic_foundation::reserve_bounded(message.message_data, *count, cursor.remaining() / kMinElementBytes);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto element = decode_octet_seq(cursor);
    if (!element) return std::unexpected(element.error());
    // An element's token error ends the whole message decode and is returned as is.
    auto holder = token::decode(*element);
    if (!holder) return std::unexpected(holder.error());
    message.message_data.push_back(std::move(*holder));
  }
  // Octets after the last element are not checked.
  return message;
}

}  // namespace trellic_security::generic_message
