#pragma once

// The volatile-secure message reader: a reliable reader whose released
// samples are decoded as generic messages. A sample that does not decode is
// dropped on its own; the messages released with it are still returned.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/security/generic_message.hpp"
#include "trellic/security/security_error.hpp"

namespace trellic_discovery::security::volatile_secure {

using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_security::SecurityError;
using trellic_security::generic_message::ParticipantGenericMessage;

// What the samples that one call released gave, in release order.
struct ReceivedMessages {
  std::vector<ParticipantGenericMessage> messages;
  std::vector<SecurityError> rejected;  // one per sample that did not decode
};

// A sample's payload: the CDR little-endian encapsulation header (its two
// option octets are not looked at), then the message body.
std::expected<ParticipantGenericMessage, SecurityError> decode_sample_payload(std::span<const std::uint8_t> payload);

class VolatileSecureMessageReader {
 public:
  explicit VolatileSecureMessageReader(ReliableReader reader) : reader_(std::move(reader)) {}

  // Feeds a DATA, DATA_FRAG, GAP or HEARTBEAT to the reliable reader, with
  // the datagram's GUID prefix as its source, and decodes what it releases
  // (a HEARTBEAT can release samples held back behind a hole it declares
  // lost).
  ReceivedMessages handle(const SubmessageContext& context, const ReaderBound& input, RuntimeTime now);

  ReliableReader& reliable_reader() { return reader_; }
  const ReliableReader& reliable_reader() const { return reader_; }

 private:
  static ReceivedMessages decode(const std::vector<DeliveredSample>& samples);

  ReliableReader reader_;
};

}  // namespace trellic_discovery::security::volatile_secure
