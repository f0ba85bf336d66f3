/*
 * Builds the outbound datagrams of a writer's samples. A payload up to the fragment size goes out
 * as DATA, a larger one as one DATA_FRAG per fragment, and GAPs cover numbers the writer will not
 * send. Some helpers append to a shared MessageBuilder, passing along the caller's list of
 * finished datagrams and targets. Others build a datagram of their own through single_datagram,
 * which checks the size first. WriterIdentity supplies the GUID, vendor id, MTU and fragment size
 * they all use.
 */
#include "trellic/rtps/endpoints/writer_datagrams.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/foundation/checked.hpp"
#include "trellic/foundation/fatal.hpp"
#include "trellic/rtps/wire/submessages.hpp"

namespace trellic_rtps::writer_datagrams {

namespace checked = trellic_foundation::checked;
using namespace submessages;

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU16 = std::numeric_limits<std::uint16_t>::max();

// Builds the DATA for one sample from the writer's entity id. append_data_leaving passes an empty
// payload here to get the fixed body alone.
DataSubmessage data_submessage(const WriterIdentity& writer, SequenceNumber sn, const SharedBytes& payload,
                               EntityId reader) {
  return DataSubmessage{.reader_id = reader, .writer_id = writer.guid.entity_id, .writer_sn = sn, .payload = payload};
}

GapSubmessage gap_submessage(const WriterIdentity& writer, SequenceNumber first, SequenceNumber last,
                             EntityId reader) {
  // The list starts right after last and holds no bits. A last at the top of
  // the range keeps the list base there instead of overflowing.
  return GapSubmessage{reader, writer.guid.entity_id, first,
                       SequenceNumberSet{checked::saturating_add<SequenceNumber>(last, 1), 0, {}}, std::nullopt,
                       std::nullopt};
}

// A datagram of its own for one submessage whose body is head then tail;
// too_large is the error when the submessage cannot fit a fresh datagram.
std::expected<OutboundDatagram, WireError> single_datagram(const WriterIdentity& writer, std::uint8_t id,
                                                           std::uint8_t flags, std::span<const std::uint8_t> head,
                                                           std::span<const std::uint8_t> tail,
                                                           const LocatorList& targets, const char* too_large) {
  const std::uint64_t body_size = head.size() + tail.size();
  // 24 is the 20-octet message header plus the 4-octet submessage header. The body must also fit
  // the 16-bit length of the submessage header.
  if (24 + body_size > writer.mtu || body_size > kMaxU16) return std::unexpected(WireError::malformed(too_large));
  MessageBuilder builder = writer.new_builder(targets);
  builder.try_append(id, flags, head, tail);
  auto datagram = std::move(builder).finish();
  if (!datagram) return std::unexpected(WireError::malformed("MessageBuilder finish returned no datagram"));
  return std::move(*datagram);
}

std::expected<OutboundDatagram, WireError> single_datagram(const WriterIdentity& writer, std::uint8_t id,
                                                           const WrittenBody& written, const LocatorList& targets,
                                                           const char* too_large) {
  return single_datagram(writer, id, written.flags, written.body, {}, targets, too_large);
}

}  // namespace

// Caps the wanted size at the 32-bit maximum and rounds it down to a multiple of 4, leaving sizes
// below 4 unchanged. Examples: 1345 gives 1344, and 3 stays 3.
std::uint32_t aligned_fragment_size(std::uint64_t wanted) {
  const std::uint64_t capped = std::min(wanted, kMaxU32);
  return static_cast<std::uint32_t>(capped < 4 ? capped : capped & ~std::uint64_t{3});
}

MessageBuilder WriterIdentity::new_builder(LocatorList targets) const {
  return MessageBuilder(mtu, std::move(targets), vendor_id, guid.prefix);
}

std::expected<void, WireError> append_data(const WriterIdentity& writer, MessageBuilder& builder, SequenceNumber sn,
                                           const SharedBytes& payload, EntityId reader,
                                           std::vector<OutboundDatagram>& finished, const LocatorList& targets) {
  // Writes the whole body including the payload, unlike append_data_leaving. A body that cannot be
  // written returns its error.
  auto written = data_submessage(writer, sn, payload, reader).write_body(true);
  if (!written) return std::unexpected(written.error());
  return message_builder::append_submessage(builder, kIdData, written->flags, written->body, finished, targets,
                                            "DATA");
}

// Appends only if the DATA still leaves reserve octets free in the current datagram. Otherwise it
// returns false without touching the builder, so the caller can keep room for a submessage that
// must follow.
std::expected<bool, WireError> append_data_leaving(const WriterIdentity& writer, MessageBuilder& builder,
                                                   SequenceNumber sn, const SharedBytes& payload, EntityId reader,
                                                   std::uint64_t reserve, bool as_xcdr1) {
  // The fixed body alone, so the payload goes from the shared buffer straight
  // into the datagram.
  const DataSubmessage data = data_submessage(writer, sn, SharedBytes(), reader);
  constexpr std::size_t kFixed = DataSubmessage::kFixedBodySize;
  // The 4 octets are the submessage header.
  if (builder.size() + 4 + kFixed + payload.size() + reserve > builder.mtu()) return false;
  // Room for the encapsulation header when it is rewritten on the way.
  std::array<std::uint8_t, kFixed + 4> head{};
  const auto fixed = data.fixed_body(true);
  std::copy(fixed.begin(), fixed.end(), head.begin());
  std::size_t head_size = kFixed;
  auto tail = payload.span();
  // The encapsulation header is copied into head with its second octet set to 0x01, and the rest
  // of the payload becomes the tail. A payload shorter than 4 octets is sent unchanged.
  if (as_xcdr1 && tail.size() >= 4) {
    head[kFixed] = tail[0];
    head[kFixed + 1] = 0x01;
    head[kFixed + 2] = tail[2];
    head[kFixed + 3] = tail[3];
    head_size += 4;
    tail = tail.subspan(4);
  }
  return builder.try_append(kIdData, data.flags(true), std::span(head).first(head_size), tail);
}

// Appended to the shared builder like append_data, for the inclusive range first..last.
std::expected<void, WireError> append_gap(const WriterIdentity& writer, MessageBuilder& builder,
                                          SequenceNumber first, SequenceNumber last, EntityId reader,
                                          std::vector<OutboundDatagram>& finished, const LocatorList& targets) {
  const auto written = gap_submessage(writer, first, last, reader).write_body(true);
  return message_builder::append_submessage(builder, kIdGap, written.flags, written.body, finished, targets, "GAP");
}

// Wraps append_sample_datagrams around a fresh list, so a failure returns no partial datagrams.
std::expected<std::vector<OutboundDatagram>, WireError> build_sample_datagrams(const WriterIdentity& writer,
                                                                               SequenceNumber sn,
                                                                               const SharedBytes& payload,
                                                                               EntityId reader,
                                                                               const LocatorList& targets) {
  std::vector<OutboundDatagram> datagrams;
  if (auto appended = append_sample_datagrams(writer, sn, payload, reader, targets, datagrams); !appended) {
    return std::unexpected(appended.error());
  }
  return datagrams;
}

std::expected<void, WireError> append_sample_datagrams(const WriterIdentity& writer, SequenceNumber sn,
                                                       const SharedBytes& payload, EntityId reader,
                                                       const LocatorList& targets, std::vector<OutboundDatagram>& out) {
  // Example: with a fragment size of 1344 and a 3000-octet payload, fragments 1, 2 and 3 cover
  // octets 0-1343, 1344-2687 and 2688-2999. Each goes in a DATA_FRAG datagram of its own with
  // sample size 3000.
  const std::uint64_t len = payload.size();
  const std::uint64_t fs = writer.fragment_size;
  if (std::min(len, kMaxU32) <= fs) {
    // The payload goes from the shared buffer straight into the datagram.
    const DataSubmessage data = data_submessage(writer, sn, payload, reader);
    const auto fixed = data.fixed_body(true);
    auto datagram = single_datagram(writer, kIdData, data.flags(true), fixed, payload.span(), targets,
                                    "DATA submessage does not fit into MTU");
    if (!datagram) return std::unexpected(datagram.error());
    out.push_back(std::move(*datagram));
    return {};
  }

  // A fragmented sample must state its size in 32 bits and its fragment size in 16 bits, the
  // widths of the DATA_FRAG fields they are cast to below.
  if (len > kMaxU32) return std::unexpected(WireError::malformed("sample size exceeds u32::MAX"));
  if (fs > kMaxU16) return std::unexpected(WireError::malformed("fragment_size exceeds u16::MAX"));
  // The writer refuses a zero fragment size at construction; without that the loop would not advance.
  if (fs == 0) trellic_foundation::fatal("fragment_size must be > 0");
  // first marks where this sample's datagrams begin, so a failure removes only them and leaves the
  // datagrams already in out.
  const std::size_t first = out.size();
  // Reserves room for ceil(len / fs) datagrams: 3000 and 1344 give 3.
  trellic_foundation::reserve_bounded(out, first + (len + fs - 1) / fs, len);
  FragmentNumber fragment_number = 1;
  for (std::uint64_t offset = 0; offset < len;) {
    const std::uint64_t end = std::min(offset + fs, len);
    auto datagram = build_data_frag_submessage_datagram(writer, sn, fragment_number, static_cast<std::uint16_t>(fs),
                                                        static_cast<std::uint32_t>(len),
                                                        payload.span().subspan(offset, end - offset), reader, targets);
    // Checked before the push, so an overflowing fragment number discards all of this sample's
    // datagrams instead of wrapping.
    const auto next = checked::add<FragmentNumber>(fragment_number, 1);
    if (!datagram || !next) {
      out.resize(first);
      if (!datagram) return std::unexpected(datagram.error());
      return std::unexpected(WireError::malformed("fragment number overflow"));
    }
    out.push_back(std::move(*datagram));
    fragment_number = *next;
    offset = end;
  }
  return {};
}

std::expected<OutboundDatagram, WireError> build_data_frag_submessage_datagram(
    const WriterIdentity& writer, SequenceNumber sn, FragmentNumber fragment_number, std::uint16_t fragment_size,
    std::uint32_t sample_size, std::span<const std::uint8_t> fragment, EntityId reader, const LocatorList& targets) {
  // The fragment goes from the sample straight into the datagram.
  const DataFragSubmessage frag{.reader_id = reader,
                                .writer_id = writer.guid.entity_id,
                                .writer_sn = sn,
                                .fragment_starting_num = fragment_number,
                                .fragments_in_submessage = 1,
                                .fragment_size = fragment_size,
                                .sample_size = sample_size};
  // Each DATA_FRAG carries exactly one fragment, starting at fragment_number. Its fixed header is
  // written into header, and the fragment follows as the tail.
  std::vector<std::uint8_t> header;
  header.reserve(32);
  frag.write_header(header, true);
  return single_datagram(writer, kIdDataFrag, frag.flags(true), header, fragment, targets,
                         "DATA_FRAG submessage does not fit into MTU");
}

// A GAP covering sn alone, in a datagram of its own for the targets.
std::expected<OutboundDatagram, WireError> build_gap_datagram(const WriterIdentity& writer, SequenceNumber sn,
                                                              EntityId reader, const LocatorList& targets) {
  return single_datagram(writer, kIdGap, gap_submessage(writer, sn, sn, reader).write_body(true), targets,
                         "GAP submessage does not fit into MTU");
}

}  // namespace trellic_rtps::writer_datagrams
