/*
 * Turns the samples that the volatile secure reliable reader delivers into generic messages.
 * handle feeds one submessage to the reader, and decode turns each delivered sample's payload into
 * a decoded message or an error, keeping delivery order.
 */
#include "trellic/discovery/security/volatile_secure.hpp"

#include <utility>

namespace trellic_discovery::security::volatile_secure {

std::expected<ParticipantGenericMessage, SecurityError> decode_sample_payload(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) {
    return std::unexpected(SecurityError::decode("generic_message: encapsulation-header truncated"));
  }
  // Only the CDR little-endian identifier is accepted; the two bytes after it are skipped without
  // a check.
  if (payload[0] != 0x00 || payload[1] != 0x01) {
    return std::unexpected(SecurityError::decode("generic_message: only CDR_LE encapsulation supported"));
  }
  return ParticipantGenericMessage::from_cdr_le(payload.subspan(4));
}

ReceivedMessages VolatileSecureMessageReader::decode(const std::vector<DeliveredSample>& samples) {
  ReceivedMessages received;
  for (const auto& sample : samples) {
    auto message = decode_sample_payload(sample.payload.span());
    if (message) {
      received.messages.push_back(std::move(*message));
    } else {
      received.rejected.push_back(message.error());
    }
  }
  return received;
}

ReceivedMessages VolatileSecureMessageReader::handle(const SubmessageContext& context, const ReaderBound& input,
                                                     RuntimeTime now) {
  return decode(trellic_rtps::submessage_interpreter::feed(reader_, context, input, now));
}

}  // namespace trellic_discovery::security::volatile_secure
