/*
 * Parses an RTPS datagram into its header fields and a list of submessages, and writes a header
 * followed by DATA submessages. decode_datagram_into checks the header, then reads the submessage
 * headers one after another. It hands each body to the reader chosen by its id and stops at the
 * first error. The anonymous helpers turn each reader's result into the ParsedSubmessage variant,
 * and they reject inline QoS or header-extension parameters that fail the must-understand check.
 * decode_datagram wraps that call with a fresh ParsedDatagram, so a caller that wants to reuse one
 * datagram across calls uses decode_datagram_into instead.
 */
#include "trellic/rtps/wire/datagram.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "trellic/foundation/endian.hpp"

namespace trellic_rtps::datagram {

namespace endian = trellic_foundation::endian;
using namespace submessages;
using Bytes = std::span<const std::uint8_t>;

namespace {

// Returns the given bit of a submessage's flags octet. Bit 0 gives the byte order of that
// submessage's length and body.
bool flag(std::uint8_t flags, int bit) { return (flags >> bit) & 1; }

// A DATA or DATA_FRAG whose inline QoS passes the must-understand check.
template <typename Submessage>
std::expected<ParsedSubmessage, WireError> checked_inline_qos(std::expected<Submessage, WireError> data) {
  if (!data) return std::unexpected(data.error());
  if (data->inline_qos) {
    auto valid = data->inline_qos->validate_must_understand_in_data_pipeline();
    if (!valid) return std::unexpected(valid.error());
  }
  return std::move(*data);
}

std::expected<ParsedSubmessage, WireError> decode_header_extension(Bytes body, std::uint8_t flags) {
  auto he = header_extension::HeaderExtension::decode_body(body, flags);
  if (!he) return std::unexpected(he.error());
  if (he->parameters) {
    auto valid = he->parameters->validate_must_understand_in_data_pipeline();
    if (!valid) return std::unexpected(valid.error());
  }
  return std::move(*he);
}

std::expected<ParsedSubmessage, WireError> decode_info_ts(Bytes body, bool little, std::uint8_t flags) {
  // With flag bit 1 set, no timestamp follows, so the body is not read and may be empty.
  if (flag(flags, 1)) return InfoTsSubmessage{{}, true};
  if (body.size() < 8) return std::unexpected(WireError::truncated(8, 0));
  return InfoTsSubmessage{{endian::load<std::int32_t>(body.data(), little),
                           endian::load<std::uint32_t>(body.data() + 4, little)},
                          false};
}

std::expected<ParsedSubmessage, WireError> decode_info_source(Bytes body, bool little) {
  // Twenty octets: a 4-octet field, 2 octets of version, 2 of vendor id and a 12-octet GUID
  // prefix.
  if (body.size() < 20) return std::unexpected(WireError::truncated(20, 0));
  InfoSourceSubmessage source;
  source.unused = endian::load<std::uint32_t>(body.data(), little);
  source.version = {body[4], body[5]};
  source.vendor_id = {body[6], body[7]};
  std::copy(body.begin() + 8, body.begin() + 20, source.guid_prefix.bytes.begin());
  return source;
}

// Turns a body reader's result into the variant.
template <typename T>
std::expected<ParsedSubmessage, WireError> parsed(std::expected<T, WireError> result) {
  if (!result) return std::unexpected(result.error());
  return ParsedSubmessage(std::move(*result));
}

}  // namespace

std::expected<ParsedDatagram, WireError> decode_datagram(Bytes bytes) {
  ParsedDatagram datagram;
  if (auto decoded = decode_datagram_into(bytes, datagram); !decoded) return std::unexpected(decoded.error());
  return datagram;
}

std::expected<void, WireError> decode_datagram_into(Bytes bytes, ParsedDatagram& datagram) {
  // Clearing first means a failed decode leaves no submessages from an earlier datagram behind.
  // The header fields are still overwritten only once the size and magic checks pass.
  datagram.submessages.clear();
  if (bytes.size() < wire_types::kRtpsHeaderSize) return std::unexpected(WireError::truncated(20, 0));
  if (std::memcmp(bytes.data(), "RTPS", 4) != 0) {
    return std::unexpected(WireError::bad_magic({bytes[0], bytes[1], bytes[2], bytes[3]}));
  }
  datagram.version = {bytes[4], bytes[5]};
  datagram.vendor_id = {bytes[6], bytes[7]};
  // Octets 8 to 19 are the sender's GUID prefix.
  std::copy(bytes.begin() + 8, bytes.begin() + 20, datagram.guid_prefix.bytes.begin());
  // The header extension exists from version 2.5 on; before that 0x80 is just an unknown id.
  const bool reads_header_extension =
      datagram.version.major > 2 || (datagram.version.major == 2 && datagram.version.minor >= 5);

  std::size_t position = wire_types::kRtpsHeaderSize;
  // Each round reads one 4-octet submessage header (id, flags, and a 16-bit length in the order
  // flag bit 0 gives) plus its body, then moves to the body's end.
  while (position < bytes.size()) {
    if (bytes.size() - position < 4) return std::unexpected(WireError::truncated(4, position));
    const std::uint8_t id = bytes[position];
    const std::uint8_t flags = bytes[position + 1];
    const bool little = flag(flags, 0);
    const std::uint16_t length = endian::load<std::uint16_t>(bytes.data() + position + 2, little);
    const std::size_t body_start = position + 4;
    // Length 0: the body runs to the end of the datagram.
    const std::size_t body_end = length == 0 ? bytes.size() : body_start + length;
    // For example, a header at 20 with length 24 gives a body from 24 to 48. In a 40-octet
    // datagram, the error reports 8 octets missing at offset 24.
    if (body_end > bytes.size()) return std::unexpected(WireError::truncated(body_end - bytes.size(), body_start));
    const Bytes body = bytes.subspan(body_start, body_end - body_start);

    // Ids with no case below keep this value and are still added to the list, unless their flag
    // bit 7 marks them must-understand.
    std::expected<ParsedSubmessage, WireError> submessage = UnknownSubmessage{id, flags};
    switch (id) {
      case kIdAckNack:
        submessage = parsed(AckNackSubmessage::read_body(body, little, flag(flags, 1)));
        break;
      case kIdHeartbeat:
        submessage =
            parsed(HeartbeatSubmessage::read_body(body, little, flag(flags, 1), flag(flags, 2), flag(flags, 3)));
        break;
      case kIdGap:
        submessage = parsed(GapSubmessage::read_body(body, little, flag(flags, 2), flag(flags, 3)));
        break;
      case kIdInfoTs:
        submessage = decode_info_ts(body, little, flags);
        break;
      case kIdInfoSource:
        submessage = decode_info_source(body, little);
        break;
      case kIdInfoReply:
        submessage = parsed(InfoReplySubmessage::read_body(body, little, flag(flags, 1)));
        break;
      case kIdNackFrag:
        submessage = parsed(NackFragSubmessage::read_body(body, little));
        break;
      case kIdHeartbeatFrag:
        submessage = parsed(HeartbeatFragSubmessage::read_body(body, little));
        break;
      case kIdData:
        submessage = checked_inline_qos(DataSubmessage::read_body_with_flags(body, little, flags));
        break;
      case kIdDataFrag:
        submessage = checked_inline_qos(DataFragSubmessage::read_body(body, little, flag(flags, 1), flag(flags, 2),
                                                                      flag(flags, 3), flag(flags, 4)));
        break;
      case kIdHeaderExtension:
        if (reads_header_extension) {
          // Only the first submessage may be a header extension: any submessage already in the
          // list makes the datagram malformed.
          if (!datagram.submessages.empty()) {
            return std::unexpected(
                WireError::malformed("HeaderExtension must appear directly after the RTPS header"));
          }
          submessage = decode_header_extension(body, flags);
          break;
        }
        [[fallthrough]];
      default:
        if (flag(flags, 7)) {
          return std::unexpected(WireError::malformed("Unknown submessage id with must-understand flag"));
        }
        break;
    }
    // One bad submessage fails the whole datagram; the submessages parsed before it remain in
    // datagram.submessages.
    if (!submessage) return std::unexpected(submessage.error());
    datagram.submessages.push_back(std::move(*submessage));
    position = body_end;
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, WireError> encode_data_datagram(const wire_types::RtpsHeader& header,
                                                                         std::span<const DataSubmessage> data) {
  const auto head = header.to_bytes();
  std::vector<std::uint8_t> out(head.begin(), head.end());
  for (const auto& submessage : data) {
    auto written = submessage.write_body(true);
    if (!written) return std::unexpected(written.error());
    // The submessage length field is 16 bits, so a larger body cannot be described and is refused
    // rather than truncated.
    if (written->body.size() > std::numeric_limits<std::uint16_t>::max()) {
      return std::unexpected(WireError::malformed("DATA submessage body exceeds u16::MAX"));
    }
    out.push_back(kIdData);
    out.push_back(written->flags);
    // The length is always written little-endian. The decoder above reads it in the order flag bit
    // 0 names, so a round trip needs bit 0 set in written->flags.
    endian::append_le<std::uint16_t>(out, static_cast<std::uint16_t>(written->body.size()));
    out.insert(out.end(), written->body.begin(), written->body.end());
  }
  return out;
}

}  // namespace trellic_rtps::datagram
