/*
 * Builds and recognises departure announcements: key-only DATA submessages whose inline QoS
 * carries a key hash and a status info with the disposed and unregistered bits, and whose payload
 * is a PL_CDR_LE parameter list holding the GUID under a parameter id the caller chooses.
 * departure_submessage writes one, departure_datagram puts it behind an RTPS header and an
 * optional INFO_DST, and departed with guid_in_serialized_key reads the GUID back from a received
 * DATA. mark_departures walks a writer's outbound datagrams, swaps each DATA of that writer whose
 * sequence number is in the departures map for its departure, and drops datagrams that cannot be
 * walked or rewritten.
 */
#include "trellic/discovery/departure/departure.hpp"

#include <algorithm>
#include <limits>

#include "trellic/foundation/endian.hpp"
#include "trellic/rtps/wire/parameter_list.hpp"

namespace trellic_discovery::departure {

namespace {

namespace endian = trellic_foundation::endian;
using trellic_rtps::parameter_list::ParameterList;

// Parameter ids of the key hash and the status info in the inline QoS; the two status bits are set
// together in the last of the status info's four bytes.
constexpr std::uint16_t kPidKeyHash = 0x0070;
constexpr std::uint16_t kPidStatusInfo = 0x0071;
constexpr std::uint8_t kStatusDisposed = 0x01;
constexpr std::uint8_t kStatusUnregistered = 0x02;
// DATA flag bits: inline QoS present, serialized data, and serialized key.
constexpr std::uint8_t kFlagInlineQos = 0x02;
constexpr std::uint8_t kFlagData = 0x04;
constexpr std::uint8_t kFlagKey = 0x08;
constexpr std::size_t kSubmessageHeaderSize = 4;
// DATA body: extra flags, octetsToInlineQos, reader id, writer id, sequence number.
constexpr std::size_t kDataFixedBodySize = 20;

// A sequence number is a signed high 32-bit half followed by an unsigned low half, in the
// submessage's byte order; high 1 and low 5 give 2^32 + 5 = 4294967301.
SequenceNumber load_sn(const std::uint8_t* at, bool little) {
  const auto high = endian::load<std::int32_t>(at, little);
  const auto low = endian::load<std::uint32_t>(at + 4, little);
  return (static_cast<SequenceNumber>(high) << 32) | low;
}

// What becomes of one datagram of the writer.
struct Marking {
  // Unchanged leaves bytes empty, so the caller keeps its datagram without copying it.
  enum class Outcome { Unchanged, Rewritten, Withheld } outcome = Outcome::Unchanged;
  std::vector<std::uint8_t> bytes;  // when Rewritten
};

// The datagram with each marked DATA replaced by its departure. A datagram
// whose submessages do not parse may hold a marked DATA that cannot be
// found, and one whose departure cannot be written would carry the bare key
// as if it were a live announcement: both are withheld. A reader missing the
// sample asks for it again; one that took the key for an announcement would
// not.
Marking marked(std::span<const std::uint8_t> bytes, const EntityId& writer, std::uint16_t key_pid,
               const std::map<SequenceNumber, Guid>& departures) {
  constexpr std::size_t kHeaderSize = trellic_rtps::wire_types::kRtpsHeaderSize;
  // The RTPS header is copied as it is; a datagram shorter than the header cannot be walked and is
  // withheld.
  if (bytes.size() < kHeaderSize) return {.outcome = Marking::Outcome::Withheld};
  std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + kHeaderSize);
  bool changed = false;
  std::size_t at = kHeaderSize;
  // Each step reads one submessage header: id, flags whose little-endian bit sets the byte order
  // of the length and the body, and a 16-bit length.
  while (at < bytes.size()) {
    if (at + kSubmessageHeaderSize > bytes.size()) return {.outcome = Marking::Outcome::Withheld};
    const std::uint8_t id = bytes[at];
    const std::uint8_t flags = bytes[at + 1];
    const bool little = (flags & trellic_rtps::submessages::kFlagLittleEndian) != 0;
    std::size_t length = endian::load<std::uint16_t>(bytes.data() + at + 2, little);
    const std::size_t body_at = at + kSubmessageHeaderSize;
    if (length == 0) length = bytes.size() - body_at;  // the last submessage runs to the end
    // A length that runs past the end of the datagram stops the walk, so the datagram is withheld.
    if (body_at + length > bytes.size()) return {.outcome = Marking::Outcome::Withheld};
    const auto submessage = bytes.subspan(at, kSubmessageHeaderSize + length);
    // The cursor moves on before the match test, so both the rewrite's continue and the plain copy
    // resume at the next submessage.
    at = body_at + length;
    // The reader id sits at body offset 4, the writer id at 8 and the sequence number at 12. A
    // DATA shorter than the fixed body, or from another writer, is copied unchanged.
    if (id == trellic_rtps::submessages::kIdData && length >= kDataFixedBodySize &&
        EntityId::from_bytes(bytes.data() + body_at + 8) == writer) {
      const SequenceNumber sn = load_sn(bytes.data() + body_at + 12, little);
      if (const auto gone = departures.find(sn); gone != departures.end()) {
        // The departure keeps the original reader id and sequence number, so it takes the place of
        // the sample it replaces. It is always written little-endian, whatever the original's byte
        // order.
        auto rewritten =
            departure_submessage(EntityId::from_bytes(bytes.data() + body_at + 4), writer, sn, key_pid, gone->second);
        if (!rewritten) return {.outcome = Marking::Outcome::Withheld};
        out.insert(out.end(), rewritten->begin(), rewritten->end());
        changed = true;
        continue;
      }
    }
    out.insert(out.end(), submessage.begin(), submessage.end());
  }
  // If no DATA matched, the result is Unchanged with no bytes, even though out was built.
  if (!changed) return {};
  return {.outcome = Marking::Outcome::Rewritten, .bytes = std::move(out)};
}

}  // namespace

// A PL_CDR_LE encapsulation header, one parameter (pid, length 16, the 16 GUID bytes), then the
// sentinel: 4 + 4 + 16 + 4 = 28 bytes.
std::vector<std::uint8_t> serialized_key(std::uint16_t pid, const Guid& key) {
  std::vector<std::uint8_t> out{0x00, 0x03, 0x00, 0x00};
  endian::append<std::uint16_t>(out, pid, true);
  endian::append<std::uint16_t>(out, 16, true);
  const auto bytes = key.to_bytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), {0x01, 0x00, 0x00, 0x00});  // sentinel
  return out;
}

// The key hash is the GUID's 16 bytes, the status info has disposed and unregistered both set, and
// the payload is the serialized key; the body is written little-endian.
std::expected<std::vector<std::uint8_t>, WireError> departure_submessage(const EntityId& reader, const EntityId& writer,
                                                                         SequenceNumber sn, std::uint16_t key_pid,
                                                                         const Guid& key) {
  ParameterList qos;
  const auto hash = key.to_bytes();
  qos.push(kPidKeyHash, std::vector<std::uint8_t>(hash.begin(), hash.end()));
  qos.push(kPidStatusInfo, {0x00, 0x00, 0x00, kStatusDisposed | kStatusUnregistered});
  DataSubmessage data{.reader_id = reader,
                      .writer_id = writer,
                      .writer_sn = sn,
                      .inline_qos = std::move(qos),
                      .payload = trellic_rtps::SharedBytes::copy_of(serialized_key(key_pid, key)),
                      .key_flag = true};
  auto written = data.write_body(true);
  if (!written) return std::unexpected(written.error());
  // The submessage length field has 16 bits, so a longer body cannot be framed.
  if (written->body.size() > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(WireError::malformed("departure submessage too long"));
  }
  // A key-only DATA: the key flag replaces the data flag.
  const auto flags = static_cast<std::uint8_t>((written->flags & ~kFlagData) | kFlagKey | kFlagInlineQos);
  std::vector<std::uint8_t> out{trellic_rtps::submessages::kIdData, flags};
  // The length is written little-endian, like the body.
  endian::append<std::uint16_t>(out, static_cast<std::uint16_t>(written->body.size()), true);
  out.insert(out.end(), written->body.begin(), written->body.end());
  return out;
}

// Only PL_CDR_BE and PL_CDR_LE are accepted; the last two encapsulation bytes are not checked. The
// key_pid parameter must be exactly 16 bytes, otherwise no GUID.
std::optional<Guid> guid_in_serialized_key(std::span<const std::uint8_t> payload, std::uint16_t key_pid) {
  if (payload.size() < 4) return std::nullopt;
  // Encapsulation PL_CDR_BE is 00 02, PL_CDR_LE 00 03.
  const bool little = payload[1] == 0x03;
  if (payload[0] != 0x00 || (payload[1] != 0x02 && payload[1] != 0x03)) return std::nullopt;
  auto list = ParameterList::from_bytes(payload.subspan(4), little);
  if (!list) return std::nullopt;
  const auto* guid = list->first.find(key_pid);
  if (guid == nullptr || guid->value.size() != 16) return std::nullopt;
  return Guid::from_bytes(guid->value.data());
}

// A failed submessage means no datagram is built. With a destination, a little-endian INFO_DST of
// length 12 carrying that prefix comes before the DATA.
std::expected<std::vector<std::uint8_t>, WireError> departure_datagram(
    const trellic_rtps::wire_types::GuidPrefix& source, const trellic_rtps::wire_types::VendorId& vendor,
    const std::optional<trellic_rtps::wire_types::GuidPrefix>& destination, const EntityId& reader,
    const EntityId& writer, SequenceNumber sn, std::uint16_t key_pid, const Guid& key) {
  auto submessage = departure_submessage(reader, writer, sn, key_pid, key);
  if (!submessage) return std::unexpected(submessage.error());
  const trellic_rtps::wire_types::RtpsHeader header{.guid_prefix = source, .version = {2, 5}, .vendor_id = vendor};
  const auto header_bytes = header.to_bytes();
  std::vector<std::uint8_t> datagram(header_bytes.begin(), header_bytes.end());
  if (destination) {
    datagram.insert(datagram.end(),
                    {trellic_rtps::submessages::kIdInfoDst, trellic_rtps::submessages::kFlagLittleEndian, 12, 0});
    datagram.insert(datagram.end(), destination->bytes.begin(), destination->bytes.end());
  }
  datagram.insert(datagram.end(), submessage->begin(), submessage->end());
  return datagram;
}

// Without inline QoS a DATA is never a departure. A 4-byte status info with either the disposed or
// the unregistered bit is enough; the GUID is taken from a 16-byte key hash first, and only then
// from the serialized key payload.
std::optional<Guid> departed(const DataSubmessage& data, std::uint16_t key_pid) {
  if (!data.inline_qos) return std::nullopt;
  const auto* status = data.inline_qos->find(kPidStatusInfo);
  if (status == nullptr || status->value.size() != 4) return std::nullopt;
  if ((status->value[3] & (kStatusDisposed | kStatusUnregistered)) == 0) return std::nullopt;
  if (const auto* hash = data.inline_qos->find(kPidKeyHash); hash != nullptr && hash->value.size() == 16) {
    return Guid::from_bytes(hash->value.data());
  }
  return guid_in_serialized_key(data.payload.span(), key_pid);
}

void mark_departures(std::vector<OutboundDatagram>& datagrams, const EntityId& writer, std::uint16_t key_pid,
                     const std::map<SequenceNumber, Guid>& departures) {
  // An empty map returns before any datagram is parsed.
  if (departures.empty()) return;
  // Withheld datagrams are removed and rewritten ones are replaced in place; std::erase_if keeps
  // the rest in their order.
  std::erase_if(datagrams, [&](OutboundDatagram& datagram) {
    Marking marking = marked(datagram.bytes, writer, key_pid, departures);
    if (marking.outcome == Marking::Outcome::Rewritten) datagram.bytes = std::move(marking.bytes);
    return marking.outcome == Marking::Outcome::Withheld;
  });
}

}  // namespace trellic_discovery::departure
