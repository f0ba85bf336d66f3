/*
 * Runs one participant's security builtin endpoints: the stateless message writer and reader, and
 * the reliable volatile secure writer and reader. handle_remote_endpoints adds proxies for a
 * remote participant that announces both halves of a pair. addresses routes incoming submessages;
 * handle decodes stateless messages directly and passes volatile ones through the reliable reader,
 * appending the messages and decode errors to the caller's SecurityTraffic. poll gathers the
 * volatile writer's output and the reader's acknowledgements.
 */
#include "trellic/discovery/security/stack.hpp"

#include <chrono>
#include <iterator>
#include <utility>

#include "security/endpoint_ids.hpp"
#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/writer_proxy.hpp"

namespace trellic_discovery::security::stack {

namespace {

namespace ids = endpoint_ids;
using trellic_rtps::history_cache::HistoryKind;
using trellic_rtps::reader_proxy::ReaderProxy;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::kEntityIdUnknown;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::writer_proxy::WriterProxy;

// A pair counts only when both its writer bit and its reader bit are set; a set with the stateless
// writer bit but not the reader bit adds no stateless proxies.
constexpr std::uint32_t kStatelessPair = ids::kStatelessMessageWriterBit | ids::kStatelessMessageReaderBit;
constexpr std::uint32_t kVolatileSecurePair = ids::kVolatileSecureWriterBit | ids::kVolatileSecureReaderBit;

// The stack never writes, so its history stays empty; the heartbeat period
// and datagram sizes are those of the discovery writers.
trellic_rtps::reliable_writer::ReliableWriterConfig volatile_writer_config(const Guid& guid, VendorId vendor_id) {
  return {
      .guid = guid,
      .reader_proxies = {},
      .heartbeat_period = std::chrono::milliseconds(100),
      .history_kind = HistoryKind::keep_last(64),
      .max_samples = 64,
      .mtu = 1472,
      .fragment_size = 1344,
      .vendor_id = vendor_id,
  };
}

// Acknowledgements at once. A message body larger than the decoder's cap
// can never decode, so nothing larger is assembled from fragments, and few
// such samples at a time per remote writer.
ReliableReader volatile_reader_of(const Guid& guid, VendorId vendor_id) {
  // The sample cap is the decoder's body cap plus the 4-byte encapsulation header that
  // decode_sample_payload strips first.
  return ReliableReader({
      .guid = guid,
      .writer_proxies = {},
      .heartbeat_response_delay = std::chrono::nanoseconds::zero(),
      .reorder_capacity = 64,
      .assembler_caps = {.max_pending_sns = 4,
                         .max_sample_bytes = 4 + trellic_security::generic_message::kMaxBodyBytes,
                         .max_fragment_size = 0xFFFF},
      .vendor_id = vendor_id,
  });
}

// A DATA matches by the stateless reader id or by the stateless writer id, so one from the
// stateless writer naming any reader counts. Non-DATA input never matches.
bool is_stateless(const ReaderBound& input) {
  return input.data() != nullptr &&
         (input.reader_id == ids::kStatelessMessageReader || input.writer_id == ids::kStatelessMessageWriter);
}

// A HEARTBEAT may leave the reader id unknown and name only the writer.
bool is_for_volatile_reader(const ReaderBound& input) {
  return input.reader_id == ids::kVolatileSecureReader ||
         (input.is_heartbeat() && input.reader_id == kEntityIdUnknown &&
          input.writer_id == ids::kVolatileSecureWriter);
}

// Messages and errors are moved to the ends of the traffic lists, keeping the order in which they
// were delivered.
void append(SecurityTraffic& traffic, volatile_secure::ReceivedMessages received) {
  std::move(received.messages.begin(), received.messages.end(), std::back_inserter(traffic.volatile_secure_messages));
  std::move(received.rejected.begin(), received.rejected.end(), std::back_inserter(traffic.rejected));
}

}  // namespace

// Both volatile endpoints take their GUIDs from the local prefix; the stateless endpoints start
// with no proxies.
SecurityBuiltinStack::SecurityBuiltinStack(const GuidPrefix& local_prefix, VendorId vendor_id)
    : volatile_writer(volatile_writer_config(Guid{local_prefix, ids::kVolatileSecureWriter}, vendor_id)),
      volatile_reader(volatile_reader_of(Guid{local_prefix, ids::kVolatileSecureReader}, vendor_id)),
      guid_prefix(local_prefix) {}

void SecurityBuiltinStack::handle_remote_endpoints(const spdp::SpdpAnnouncement& participant) {
  const GuidPrefix& remote = participant.sender;
  // The participant's own announcement adds nothing.
  if (remote == guid_prefix) return;
  const std::uint32_t set = participant.data.builtin_endpoint_set;
  const bool stateless_pair = (set & kStatelessPair) == kStatelessPair;
  const bool volatile_pair = (set & kVolatileSecurePair) == kVolatileSecurePair;
  if (!stateless_pair && !volatile_pair) return;

  // The metatraffic unicast locator is preferred, the default unicast locator is used only without
  // it, and with neither the proxies get an empty list.
  std::vector<Locator> locators;
  if (participant.data.metatraffic_unicast_locator) {
    locators.push_back(*participant.data.metatraffic_unicast_locator);
  } else if (participant.data.default_unicast_locator) {
    locators.push_back(*participant.data.default_unicast_locator);
  }
  const auto reader_at = [&](const EntityId& id) {
    return ReaderProxy{.unicast_locators = locators, .guid = Guid{remote, id}};
  };
  const auto writer_at = [&](const EntityId& id) {
    return WriterProxy{.unicast_locators = locators, .guid = Guid{remote, id}};
  };

  // The stateless endpoints replace a proxy with the same GUID, so a repeated announcement updates
  // locators instead of adding duplicates.
  if (stateless_pair) {
    stateless_writer.add_reader_proxy(reader_at(ids::kStatelessMessageReader));
    stateless_reader.add_writer_proxy(writer_at(ids::kStatelessMessageWriter));
  }
  if (volatile_pair) {
    volatile_writer.add_reader_proxy(reader_at(ids::kVolatileSecureReader));
    volatile_reader.reliable_reader().add_writer_proxy(writer_at(ids::kVolatileSecureWriter));
  }
}

bool SecurityBuiltinStack::addresses(const ReaderBound& input) {
  return is_stateless(input) || is_for_volatile_reader(input);
}

bool SecurityBuiltinStack::addresses(const WriterBound& input) {
  return input.writer_id == ids::kVolatileSecureWriter;
}

void SecurityBuiltinStack::handle(const SubmessageContext& context, const ReaderBound& input, RuntimeTime now,
                                  SecurityTraffic& traffic) {
  // Stateless matching is tested first, so a submessage that fits both is handled as stateless;
  // one that fits neither is ignored.
  if (is_stateless(input)) {
    // Only CDR little-endian payloads are looked at; others are passed over
    // without counting as malformed.
    const auto payload = input.data()->payload.span();
    if (payload.size() < 4 || payload[0] != 0x00 || payload[1] != 0x01) return;
    auto message = ParticipantGenericMessage::from_cdr_le(payload.subspan(4));
    if (message) {
      traffic.stateless_messages.push_back(std::move(*message));
    } else {
      traffic.rejected.push_back(message.error());
    }
  } else if (is_for_volatile_reader(input)) {
    append(traffic, volatile_reader.handle(context, input, now));
  }
}

void SecurityBuiltinStack::handle(const SubmessageContext& context, const WriterBound& input, RuntimeTime now) {
  // Only submessages naming the volatile secure writer reach it; any other is ignored.
  if (addresses(input)) trellic_rtps::submessage_interpreter::feed(volatile_writer, context, input, now);
}

// The writer's datagrams come first, then the reader's acknowledgements; an error from either
// returns no datagrams at all.
std::expected<Datagrams, WireError> SecurityBuiltinStack::poll(RuntimeTime now) {
  auto datagrams = volatile_writer.tick(now);
  if (!datagrams) return std::unexpected(datagrams.error());
  auto acknowledgements = volatile_reader.reliable_reader().tick_outbound(now);
  if (!acknowledgements) return std::unexpected(acknowledgements.error());
  std::move(acknowledgements->begin(), acknowledgements->end(), std::back_inserter(*datagrams));
  return datagrams;
}

}  // namespace trellic_discovery::security::stack
