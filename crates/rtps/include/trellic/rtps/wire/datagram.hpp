#pragma once

// Whole RTPS datagrams: walking a received UDP payload into its submessages,
// and building one datagram of DATA submessages.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "trellic/rtps/wire/header_extension.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::datagram {

// A submessage whose id the decoder does not read; its body is dropped.
struct UnknownSubmessage {
  std::uint8_t id = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const UnknownSubmessage&, const UnknownSubmessage&) = default;
};

using ParsedSubmessage =
    std::variant<submessages::DataSubmessage, submessages::DataFragSubmessage, submessages::HeartbeatSubmessage,
                 submessages::HeartbeatFragSubmessage, submessages::AckNackSubmessage,
                 submessages::NackFragSubmessage, submessages::GapSubmessage, header_extension::HeaderExtension,
                 submessages::InfoSourceSubmessage, submessages::InfoReplySubmessage, submessages::InfoTsSubmessage,
                 UnknownSubmessage>;

struct ParsedDatagram {
  std::vector<ParsedSubmessage> submessages;  // in wire order
  wire_types::GuidPrefix guid_prefix;
  wire_types::ProtocolVersion version;
  wire_types::VendorId vendor_id{};
};

// Decodes one UDP payload. Payloads of DATA and DATA_FRAG are copied out, so
// the input need not outlive the call. Any submessage that fails to decode
// fails the whole datagram.
std::expected<ParsedDatagram, WireError> decode_datagram(std::span<const std::uint8_t> bytes);
// The same into datagram, whose room a receiver keeps from one datagram to
// the next. On an error its submessages are undefined.
std::expected<void, WireError> decode_datagram_into(std::span<const std::uint8_t> bytes, ParsedDatagram& datagram);

// The header followed by each DATA, little endian, in the given order.
std::expected<std::vector<std::uint8_t>, WireError> encode_data_datagram(
    const wire_types::RtpsHeader& header, std::span<const submessages::DataSubmessage> data);

}  // namespace trellic_rtps::datagram
