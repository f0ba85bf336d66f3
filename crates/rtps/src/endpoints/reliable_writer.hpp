#pragma once

// The protocol state of one local reliable writer: its history, one proxy per
// matched remote reader, the heartbeat schedule and the repair logic. It turns
// a published payload into DATA or DATA_FRAG datagrams, announces its history
// with HEARTBEATs, records ACKNACK and NACK_FRAG requests and answers them on
// the next tick with resends or GAPs. No I/O, no locks, no clock: the owner
// passes the time in, serialises calls and sends the returned datagrams.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "crates/rtps/src/endpoints/history_cache.hpp"
#include "crates/rtps/src/wire/message_builder.hpp"
#include "crates/rtps/src/endpoints/reader_proxy.hpp"
#include "crates/rtps/src/wire/submessages.hpp"
#include "crates/rtps/src/wire/wire_error.hpp"
#include "crates/rtps/src/wire/wire_types.hpp"
#include "crates/rtps/src/endpoints/writer_datagrams.hpp"

namespace trellic_rtps::reliable_writer {

using Duration = std::chrono::nanoseconds;  // since the runtime's start
using history_cache::HistoryCache;
using history_cache::HistoryKind;
using message_builder::LocatorList;
using message_builder::MessageBuilder;
using message_builder::OutboundDatagram;
using reader_proxy::ReaderProxy;
using wire_types::EntityId;
using wire_types::FragmentNumber;
using wire_types::Guid;
using wire_types::SequenceNumber;
using wire_types::VendorId;

using Datagrams = std::vector<OutboundDatagram>;

struct ReliableWriterConfig {
  Guid guid;
  std::vector<ReaderProxy> reader_proxies;
  Duration heartbeat_period = std::chrono::milliseconds(100);
  HistoryKind history_kind = HistoryKind::keep_last(32);
  std::uint64_t max_samples = 1024;
  std::uint64_t mtu = 1472;             // largest datagram; at least the 20-octet header
  std::uint32_t fragment_size = 1344;   // largest payload in one DATA; at least 1
  VendorId vendor_id = wire_types::kTrellicVendorId;
};

// The octets [first, second) that fragment f of a payload covers, or the
// reason it cannot be resent.
std::expected<std::pair<std::size_t, std::size_t>, WireError> fragment_range(std::size_t payload_length,
                                                                             std::uint32_t fragment_size,
                                                                             FragmentNumber fragment);

class ReliableWriter {
 public:
  // Stops the program on a fragment size of 0 or an mtu below 20.
  explicit ReliableWriter(ReliableWriterConfig config);

  // Adds a matched reader, or replaces the proxy with the same GUID in place
  // (dropping its requests). The next tick heartbeats every reader.
  void add_reader_proxy(ReaderProxy proxy);
  // Points the proxy with this GUID at new locators and a new representation,
  // keeping its acknowledgement state and requests. False when there is none.
  bool refresh_reader_proxy(const Guid& reader, std::vector<wire_types::Locator> unicast_locators,
                            std::int16_t representation);

  // Stores the payload as the next sample and sends it to every reader whose
  // send cursor is in step.
  std::expected<Datagrams, WireError> write(std::span<const std::uint8_t> payload);
  // write, then a HEARTBEAT for every reader: in the last datagram of the
  // sample sent to it when it fits there, else in a datagram of its own.
  std::expected<Datagrams, WireError> write_with_heartbeat(std::span<const std::uint8_t> payload, Duration now);
  // The same for a payload the caller hands over, which the history then
  // keeps without a copy.
  std::expected<Datagrams, WireError> write_with_heartbeat(SharedBytes payload, Duration now);
  // Fragment repairs, sample repairs and, when due, heartbeats, per reader.
  std::expected<Datagrams, WireError> tick(Duration now);

  // Records an acknowledgement. requested are the set bits of the ACKNACK's
  // bitmap whose base is base. Answered on the next tick.
  void handle_acknack(const Guid& reader, SequenceNumber base, std::span<const SequenceNumber> requested);
  // Records a fragment request; answered on the next tick.
  void handle_nackfrag(const Guid& reader, const submessages::NackFragSubmessage& nackfrag);

  // The lifespan timer removes expired samples; matching asks for max_sn.
  HistoryCache& history() { return history_; }
  const HistoryCache& history() const { return history_; }
  const std::vector<ReaderProxy>& reader_proxies() const { return reader_proxies_; }
  const Guid& guid() const { return identity_.guid; }
  SequenceNumber last_sn() const { return last_sn_; }

 private:
  // write; last_datagram_of[i] becomes the index in the result of the last
  // datagram sent to reader proxy i, if any was.
  std::expected<Datagrams, WireError> write_sample(SharedBytes payload,
                                                   std::vector<std::optional<std::size_t>>& last_datagram_of);
  ReaderProxy* find_reader(const Guid& guid);
  LocatorList targets_for(std::size_t proxy_index) const;
  std::expected<void, WireError> append_heartbeat(MessageBuilder& builder, EntityId reader, SequenceNumber first,
                                                  Datagrams& out, const LocatorList& targets);
  std::expected<void, WireError> repair_fragments(ReaderProxy& proxy, const LocatorList& targets, Datagrams& out);
  std::expected<void, WireError> repair_samples(ReaderProxy& proxy, MessageBuilder& builder,
                                                const LocatorList& targets, Datagrams& out);

  HistoryCache history_;
  std::vector<ReaderProxy> reader_proxies_;
  Duration heartbeat_period_;
  std::optional<Duration> last_heartbeat_;
  writer_datagrams::WriterIdentity identity_;  // guid, vendor id, mtu, fragment size
  SequenceNumber last_sn_ = 0;
  std::uint32_t heartbeat_count_ = 0;  // wraps

 public:
  // Forgets a reader that left, with its requests. False when there is none.
  bool remove_reader_proxy(const Guid& reader);
};

}  // namespace trellic_rtps::reliable_writer
