#include "receive/dispatcher.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/datagram_sending.hpp"
#include "receive/endpoint_handlers.hpp"
#include "receive/lease_renewals.hpp"
#include "receive/user_reader_run.hpp"
#include "runtime/runtime_core.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "trellic/discovery/liveliness/wlp.hpp"
#include "trellic/discovery/security/stack.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/address_rule/host_addresses.hpp"
#include "trellic/rtps/address_rule/source_address.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_discovery::security::stack::SecurityBuiltinStack;
using trellic_discovery::sedp::stack::SedpStack;
using trellic_discovery::spdp::SpdpReader;
using trellic_discovery::wlp::WlpEndpoint;
namespace ids = trellic_discovery::builtin_entity_ids;

// Counts a metatraffic datagram as being handled for as long as it lives.
class InFlight {
 public:
  explicit InFlight(std::atomic<std::uint32_t>& count) : count_(count) { count_.fetch_add(1); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight() { count_.fetch_sub(1); }

 private:
  std::atomic<std::uint32_t>& count_;
};

void dispatch_metatraffic(RuntimeCore& runtime, const trellic_rtps::datagram::ParsedDatagram& parsed,
                          RuntimeTime now, const std::optional<Locator>& source) {
  const InFlight in_flight(runtime.metatraffic_in_flight());
  MetatrafficDatagram datagram{.source = source};
  // Any discovery traffic of a known participant from an address that speaks
  // for it renews its lease.
  if (parsed.guid_prefix != runtime.guid_prefix()) {
    if (auto cache = runtime.participants().lock()) (*cache)->touch({parsed.guid_prefix, datagram.source}, now);
  }
  // Discovery traffic that the address rule admits from a participant not
  // known yet shows that it knows us (it may talk before its announcement
  // arrives): a first write waits for it.
  if (parsed.guid_prefix != runtime.guid_prefix()) runtime.note_sender(parsed.guid_prefix, datagram.source);
  // SEDP traffic that the address rule admitted shows that the sender knows
  // us; noted once per datagram.
  bool heard = false;
  const auto hear = [&] {
    if (!std::exchange(heard, true)) runtime.heard_from(parsed.guid_prefix);
  };
  trellic_rtps::submessage_interpreter::interpret(
      parsed, datagram.source,
      [&](const SubmessageContext& context, const ReaderBound& input) {
        switch (route(Traffic::Metatraffic, input)) {
          case Destination::ParticipantDiscovery:
            to_participant_discovery(runtime, context, input, datagram);
            break;
          case Destination::Sedp:
            if (!speaks_for(runtime, datagram, context.source_prefix)) break;
            hear();
            to_sedp(runtime, context, input, now, datagram);
            break;
          case Destination::Liveliness:
            to_liveliness(runtime, context, input, now);
            break;
          case Destination::SecurityBuiltins:
            to_security_stack(runtime, context, input, now);
            break;
          default:
            break;
        }
      },
      [&](const SubmessageContext& context, const WriterBound& input) {
        const Destination destination = route(Traffic::Metatraffic, input);
        if (destination == Destination::Sedp && speaks_for(runtime, datagram, context.source_prefix)) {
          hear();
          to_sedp(runtime, context, input, now);
        }
        if (destination == Destination::SecurityBuiltins) to_security_stack(runtime, context, input, now);
      });
  after_metatraffic(runtime, datagram);
}

void dispatch_user(RuntimeCore& runtime, const trellic_rtps::datagram::ParsedDatagram& parsed, RuntimeTime now,
                   Outbox& outbox, const std::optional<Locator>& from) {
  // User traffic of a known participant from an address that speaks for it
  // renews its lease as well: a peer whose discovery traffic is late or lost
  // but whose endpoints still talk to ours is alive. Throttled per thread and
  // sending address, as a stream's datagrams come fast.
  thread_local LeaseRenewals renewals;
  if (parsed.guid_prefix != runtime.guid_prefix() && renewals.due(&runtime, parsed.guid_prefix, from, now)) {
    if (auto cache = runtime.participants().lock()) (*cache)->touch({parsed.guid_prefix, from}, now);
  }
  // Consecutive submessages for one named reader share one run; anything
  // else ends it first.
  UserReaderRun run(runtime, now, outbox);
  trellic_rtps::submessage_interpreter::interpret(
      parsed, from,
      [&](const SubmessageContext& context, const ReaderBound& input) {
        const Destination destination = route(Traffic::User, input);
        if (destination == Destination::UserEndpoints && input.reader_id != trellic_rtps::wire_types::kEntityIdUnknown) {
          run.feed(input.reader_id, context, input);
          return;
        }
        run.finish();
        switch (destination) {
          case Destination::TypeLookup:
            to_type_lookup(runtime, input, from.value_or(Locator{}), outbox);
            break;
          case Destination::UserEndpoints:
            to_user_readers(runtime, context, input, now, outbox);
            break;
          default:
            break;
        }
      },
      [&](const SubmessageContext& context, const WriterBound& input) {
        run.finish();
        if (route(Traffic::User, input) == Destination::UserEndpoints) {
          to_user_writer(runtime, context, input, now, outbox);
        }
      });
}

// A datagram that does not decode is dropped whole, and counted once under
// the cause of the submessage that failed it. One that is no RTPS message at
// all (too short for the header, another magic: other protocols, or a
// stack's own datagrams on the same ports) holds no submessage to count.
void count_refused_datagram(std::span<const std::uint8_t> bytes, const trellic_rtps::WireError& error) {
  using trellic_rtps::WireErrorKind;
  using trellic_rtps::metrics::Refusal;
  constexpr std::string_view kMagic = "RTPS";
  if (bytes.size() < trellic_rtps::wire_types::kRtpsHeaderSize ||
      !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return;
  }
  const bool unsupported =
      error.kind == WireErrorKind::Unsupported || error.kind == WireErrorKind::UnsupportedEncapsulation;
  trellic_rtps::metrics::count_refusal(unsupported ? Refusal::kUnsupported : Refusal::kMalformed);
}

// 0.0.0.0, the limited broadcast, multicast addresses and the broadcast
// addresses of this host's subnets are no sender's: anyone can send from
// them (a socket that names no source arrives from 0.0.0.0), so a datagram
// from one speaks for no participant.
bool names_a_sender(const Locator& source) {
  const auto address = trellic_rtps::source_address::ipv4_word_of(source);
  return !address || !trellic_rtps::host_addresses::names_no_sender_here(*address);
}

}  // namespace

Destination route(Traffic traffic, const ReaderBound& input) {
  if (traffic == Traffic::User) {
    if (input.reader_id == ids::kTypeLookupRequestReader || input.reader_id == ids::kTypeLookupReplyReader) {
      return Destination::TypeLookup;
    }
    return Destination::UserEndpoints;
  }
  if (SpdpReader::addresses(input)) return Destination::ParticipantDiscovery;
  if (SedpStack::addresses(input)) return Destination::Sedp;
  if (WlpEndpoint::addresses(input)) return Destination::Liveliness;
  if (SecurityBuiltinStack::addresses(input)) return Destination::SecurityBuiltins;
  return Destination::Nowhere;
}

Destination route(Traffic traffic, const WriterBound& input) {
  if (traffic == Traffic::User) {
    if (input.writer_id == ids::kTypeLookupRequestWriter || input.writer_id == ids::kTypeLookupReplyWriter) {
      return Destination::TypeLookup;
    }
    return Destination::UserEndpoints;
  }
  if (SedpStack::addresses(input)) return Destination::Sedp;
  if (SecurityBuiltinStack::addresses(input)) return Destination::SecurityBuiltins;
  return Destination::Nowhere;
}

void dispatch_datagram(RuntimeCore& runtime, Traffic traffic, std::span<const std::uint8_t> bytes, RuntimeTime now,
                       Outbox& outbox, const std::optional<Locator>& source) {
  if (source && !names_a_sender(*source)) {
    trellic_rtps::metrics::count_refusal(trellic_rtps::metrics::Refusal::kNoSourceAddress);
    return;
  }
  // Each thread keeps the room of its submessage list and lends it to one
  // call at a time, so that a steady stream allocates no list per datagram.
  thread_local trellic_rtps::datagram::ParsedDatagram kept;
  trellic_rtps::datagram::ParsedDatagram parsed = std::move(kept);
  if (const auto decoded = trellic_rtps::datagram::decode_datagram_into(bytes, parsed); !decoded) {
    count_refused_datagram(bytes, decoded.error());
  } else if (traffic == Traffic::Metatraffic) {
    dispatch_metatraffic(runtime, parsed, now, source);
  } else {
    dispatch_user(runtime, parsed, now, outbox, source);
    // Every slot lock is released by now.
    note_refused_samples(runtime, {parsed.guid_prefix, source});
  }
  // The payloads go now, the room stays.
  parsed.submessages.clear();
  kept = std::move(parsed);
}

void handle_user_datagram(RuntimeCore& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now,
                          const std::optional<Locator>& source) {
  Outbox outbox;
  dispatch_datagram(runtime, Traffic::User, bytes, now, outbox, source);
  send_datagrams(runtime.sockets().user_socket, outbox);
}

}  // namespace trellic_dcps::runtime
