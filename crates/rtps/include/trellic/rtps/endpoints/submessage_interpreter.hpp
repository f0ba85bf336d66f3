#pragma once

// Reading a decoded datagram the way an endpoint needs it: the submessage
// context that INFO_TS and INFO_SRC set up as the walk goes on, and each
// submessage that an endpoint handles, classified as bound for a reader
// (DATA, DATA_FRAG, HEARTBEAT, GAP) or for a writer (ACKNACK, NACK_FRAG).
// This is the one place that switches over submessage kinds; receivers only
// decide, by entity id, which endpoint gets what.

#include <optional>
#include <variant>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::submessage_interpreter {

using wire_types::EntityId;
using wire_types::GuidPrefix;

// What the submessages before the current one said about it.
struct SubmessageContext {
  // The GUID prefix of the datagram's header. Endpoints tell remote writers
  // and readers apart by it.
  GuidPrefix source_prefix;
  // The address the datagram came from, where the receive path knows it.
  std::optional<wire_types::Locator> source_address;
  wire_types::VendorId source_vendor{};
  wire_types::ProtocolVersion source_version;
  // The prefix the last INFO_SRC named. Recorded only: routing and the
  // endpoints keep using the header's prefix.
  std::optional<GuidPrefix> info_source_prefix;
  // The source timestamp of the last INFO_TS; absent before one, or after one
  // that invalidates it. INFO_DST is read by id only and limits nothing.
  std::optional<wire_types::Time> source_timestamp;

  // Who the datagram says sent it, as the endpoints judge it.
  announced_sources::Sender sender() const { return {source_prefix, source_address}; }
};

// DATA, DATA_FRAG, HEARTBEAT or GAP: handled by the reader that reader_id
// names, or by every reader matched with writer_id when reader_id is
// 00 00 00 00.
struct ReaderBound {
  EntityId reader_id;
  EntityId writer_id;
  std::variant<const submessages::DataSubmessage*, const submessages::DataFragSubmessage*,
               const submessages::HeartbeatSubmessage*, const submessages::GapSubmessage*>
      body;

  bool is_data() const;       // DATA or DATA_FRAG
  bool is_heartbeat() const;
  bool is_gap() const;
  // The DATA itself, or null for the others.
  const submessages::DataSubmessage* data() const;
};

// ACKNACK or NACK_FRAG: handled by the writer that writer_id names.
struct WriterBound {
  EntityId writer_id;
  EntityId reader_id;
  std::variant<const submessages::AckNackSubmessage*, const submessages::NackFragSubmessage*> body;

  bool is_acknack() const;
};

// Calls on_reader or on_writer for every submessage of the datagram that an
// endpoint handles, in wire order, with the context as it stands at that
// submessage; source_address is where the datagram came from (none where
// that is not known). The datagram must outlive the calls.
template <typename OnReader, typename OnWriter>
void interpret(const datagram::ParsedDatagram& datagram, const std::optional<wire_types::Locator>& source_address,
               OnReader on_reader, OnWriter on_writer);

// Feeds the submessage to a reliable reader; the samples it released,
// ascending.
std::vector<reliable_reader::DeliveredSample> feed(reliable_reader::ReliableReader& reader,
                                                   const SubmessageContext& context, const ReaderBound& input,
                                                   runtime_clock::RuntimeTime now);
// The same, appending what the reader released to released.
void feed(reliable_reader::ReliableReader& reader, const SubmessageContext& context, const ReaderBound& input,
          runtime_clock::RuntimeTime now, std::vector<reliable_reader::DeliveredSample>& released);
// Feeds the submessage, which came at now, to a reliable writer. True when
// it came from a matched reader, from an address that speaks for it
// (ReliableWriter::handle_acknack).
bool feed(reliable_writer::ReliableWriter& writer, const SubmessageContext& context, const WriterBound& input,
          runtime_clock::RuntimeTime now);

// Classifies one submessage and updates the context; the endpoint input it
// carries, if any.
using EndpointInput = std::variant<std::monostate, ReaderBound, WriterBound>;
EndpointInput step(const datagram::ParsedSubmessage& submessage, SubmessageContext& context);

template <typename OnReader, typename OnWriter>
void interpret(const datagram::ParsedDatagram& datagram, const std::optional<wire_types::Locator>& source_address,
               OnReader on_reader, OnWriter on_writer) {
  SubmessageContext context{.source_prefix = datagram.guid_prefix,
                            .source_address = source_address,
                            .source_vendor = datagram.vendor_id,
                            .source_version = datagram.version};
  for (const auto& submessage : datagram.submessages) {
    const EndpointInput input = step(submessage, context);
    if (const auto* reader = std::get_if<ReaderBound>(&input)) on_reader(context, *reader);
    if (const auto* writer = std::get_if<WriterBound>(&input)) on_writer(context, *writer);
  }
}

}  // namespace trellic_rtps::submessage_interpreter
