#pragma once

// The datagrams a reliable writer sends: one datagram per new sample or
// fragment (DATA, DATA_FRAG, GAP on their own), and DATA or GAP appended to a
// running builder for repairs. Bodies are written little endian. Every error
// is Malformed; a datagram under construction is discarded with it.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/shared_bytes.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::writer_datagrams {

using message_builder::LocatorList;
using message_builder::MessageBuilder;
using message_builder::OutboundDatagram;

// What the datagram builders read of the writer.
struct WriterIdentity {
  wire_types::Guid guid;  // its entity id is the writer id of every submessage, its prefix heads every datagram
  wire_types::VendorId vendor_id = wire_types::kTrellicVendorId;
  std::uint64_t mtu = 1472;
  std::uint32_t fragment_size = 1344;  // largest payload sent in one DATA

  // An empty builder for targets.
  MessageBuilder new_builder(LocatorList targets) const;
};

// The fragment size a writer uses for a wanted one: rounded down to a
// multiple of four (sizes below four stay), so that every fragment but a
// sample's last fills whole four-octet units and what follows a DATA_FRAG
// starts aligned.
std::uint32_t aligned_fragment_size(std::uint64_t wanted);

// Appends DATA {sn, payload} for reader to builder (kind "DATA").
std::expected<void, WireError> append_data(const WriterIdentity& writer, MessageBuilder& builder,
                                           wire_types::SequenceNumber sn, const SharedBytes& payload,
                                           wire_types::EntityId reader, std::vector<OutboundDatagram>& finished,
                                           const LocatorList& targets);

// Appends DATA {sn, payload} for reader to builder when it fits leaving
// reserve octets free; false (nothing appended) when it does not. With
// as_xcdr1, octet 1 of the payload's encapsulation header goes out as 0x01
// (the payload itself is not changed).
std::expected<bool, WireError> append_data_leaving(const WriterIdentity& writer, MessageBuilder& builder,
                                                   wire_types::SequenceNumber sn, const SharedBytes& payload,
                                                   wire_types::EntityId reader, std::uint64_t reserve,
                                                   bool as_xcdr1 = false);

// Appends a GAP that declares first to last irrelevant for reader (kind "GAP").
std::expected<void, WireError> append_gap(const WriterIdentity& writer, MessageBuilder& builder,
                                          wire_types::SequenceNumber first, wire_types::SequenceNumber last,
                                          wire_types::EntityId reader, std::vector<OutboundDatagram>& finished,
                                          const LocatorList& targets);

// One DATA datagram sharing payload, or one DATA_FRAG datagram per fragment
// when the payload is longer than the fragment size.
std::expected<std::vector<OutboundDatagram>, WireError> build_sample_datagrams(const WriterIdentity& writer,
                                                                               wire_types::SequenceNumber sn,
                                                                               const SharedBytes& payload,
                                                                               wire_types::EntityId reader,
                                                                               const LocatorList& targets);
// The same datagrams appended to out (nothing appended on an error).
std::expected<void, WireError> append_sample_datagrams(const WriterIdentity& writer, wire_types::SequenceNumber sn,
                                                       const SharedBytes& payload, wire_types::EntityId reader,
                                                       const LocatorList& targets,
                                                       std::vector<OutboundDatagram>& out);

// One datagram holding one DATA_FRAG with a copy of fragment.
std::expected<OutboundDatagram, WireError> build_data_frag_submessage_datagram(
    const WriterIdentity& writer, wire_types::SequenceNumber sn, wire_types::FragmentNumber fragment_number,
    std::uint16_t fragment_size, std::uint32_t sample_size, std::span<const std::uint8_t> fragment,
    wire_types::EntityId reader, const LocatorList& targets);

// One datagram holding one GAP for sn.
std::expected<OutboundDatagram, WireError> build_gap_datagram(const WriterIdentity& writer,
                                                              wire_types::SequenceNumber sn,
                                                              wire_types::EntityId reader,
                                                              const LocatorList& targets);

}  // namespace trellic_rtps::writer_datagrams
