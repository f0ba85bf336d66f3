/*
 * Serializes the participant message record as plain CDR: a four-byte encapsulation header, the
 * 16-byte participant GUID, a kind word, a length word and the data bytes. from_cdr also accepts a
 * body carrying only a 12-byte GUID prefix and fills in the participant entity id.
 */
#include "trellic/rtps/discovery_data/participant_message_data.hpp"

#include <algorithm>

#include "trellic/foundation/endian.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::participant_message_data {

namespace endian = trellic_foundation::endian;

namespace {

const char* const kDataTooLong = "ParticipantMessageData.data exceeds MAX_DATA_LEN";

}  // namespace

std::expected<std::vector<std::uint8_t>, WireError> ParticipantMessageData::to_cdr(bool little_endian) const {
  if (data.size() > MAX_DATA_LEN) return std::unexpected(WireError::malformed(kDataTooLong));
  std::vector<std::uint8_t> out;
  out.reserve(28 + data.size());
  // Byte 1 is 0x01 for little endian and 0x00 otherwise; the other header bytes are zero.
  out.insert(out.end(), {0x00, static_cast<std::uint8_t>(little_endian ? 0x01 : 0x00), 0x00, 0x00});
  out.insert(out.end(), participant_guid.begin(), participant_guid.end());
  endian::append(out, kind, little_endian);
  endian::append(out, static_cast<std::uint32_t>(data.size()), little_endian);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::expected<ParticipantMessageData, WireError> ParticipantMessageData::from_cdr(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::unexpected(WireError::truncated(4, 0));
  // Four encapsulation values are accepted: 0x01 and 0x07 are read as little endian, and 0x00 and
  // 0x06 as big endian.
  if (bytes[0] != 0x00 || !(bytes[1] == 0x00 || bytes[1] == 0x01 || bytes[1] == 0x06 || bytes[1] == 0x07)) {
    return std::unexpected(WireError::unsupported_encapsulation({bytes[0], bytes[1]}));
  }
  const bool little_endian = bytes[1] == 0x01 || bytes[1] == 0x07;
  const auto body = bytes.subspan(4);
  const std::size_t r = body.size();
  // Twenty bytes is the shortest body: a 12-byte prefix plus the kind and length words.
  if (r < 20) return std::unexpected(WireError::truncated(24, 4));

  ParticipantMessageData message;
  std::size_t t;
  // A body of 24 bytes or more is read as carrying the full GUID; a body of 20 to 23 bytes as
  // carrying the prefix only.
  if (r >= 24) {
    t = 16;
    std::copy_n(body.begin(), 16, message.participant_guid.begin());
  } else {
    t = 12;
    std::copy_n(body.begin(), 12, message.participant_guid.begin());
    const auto participant = wire_types::kEntityIdParticipant.to_bytes();
    std::copy(participant.begin(), participant.end(), message.participant_guid.begin() + 12);
  }
  // Either form holds at least the kind and the data length (r >= t + 8).
  message.kind = endian::load<std::uint32_t>(body.data() + t, little_endian);
  const std::uint32_t length = endian::load<std::uint32_t>(body.data() + t + 4, little_endian);
  // The length is checked against MAX_DATA_LEN before the bounds check, so an oversized length is
  // reported as malformed rather than truncated.
  if (length > MAX_DATA_LEN) return std::unexpected(WireError::malformed(kDataTooLong));
  if (r < t + 8 + length) return std::unexpected(WireError::truncated(t + 8 + length, 4));
  const auto data = body.subspan(t + 8, length);
  message.data.assign(data.begin(), data.end());
  return message;
}

}  // namespace trellic_rtps::participant_message_data
