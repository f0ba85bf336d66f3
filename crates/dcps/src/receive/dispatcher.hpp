#pragma once

// The receive path. Each socket's thread (receive_threads.cpp) hands every
// datagram to dispatch_datagram, which decodes it once and walks it with the
// submessage interpreter, keeping the context that INFO_TS and INFO_SRC set
// up. route() then picks, by the entity ids a submessage names, the one
// endpoint that handles it:
//
//   metatraffic sockets   participant discovery (DATA of the SPDP writer),
//                         SEDP, writer liveliness (builtin_endpoints.cpp),
//                         and the DDS-Security builtin stack when one is
//                         installed (security_endpoints.cpp)
//   user socket           the TypeLookup server and client
//                         (type_lookup_endpoints.cpp), then the local user
//                         readers and writers (user_endpoints.cpp)
//
// A DATA for a local reader: receive_threads.cpp -> dispatch_datagram ->
// route -> UserReaderRun (user_reader_run.cpp), which feeds the reliable
// reader under the reader's slot lock, turns what it releases into samples
// (sample_delivery.cpp) and hands them to the reader's sample channel once
// per run of submessages for that reader; DATA for reader 00 00 00 00 goes
// through to_user_readers (user_endpoints.cpp) to every matched reader.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"

namespace trellic_dcps::runtime {

class RuntimeCore;

using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::submessage_interpreter::WriterBound;
using trellic_rtps::wire_types::Locator;

// Answers of the local readers and writers waiting to be sent together.
using Outbox = std::vector<trellic_rtps::message_builder::OutboundDatagram>;

// What a socket carries: discovery and liveliness (the SPDP multicast and the
// metatraffic unicast sockets), or user traffic (the user socket).
enum class Traffic { Metatraffic, User };

// The endpoint that handles a submessage.
enum class Destination {
  ParticipantDiscovery,  // DATA of the SPDP writer
  Sedp,                  // the SEDP publications and subscriptions endpoints
  Liveliness,            // DATA of the liveliness writer
  SecurityBuiltins,      // stateless and volatile-secure endpoints, when a stack is installed
  TypeLookup,            // request and reply readers; what else names the service is dropped
  UserEndpoints,         // local user readers and writers
  Nowhere,
};

Destination route(Traffic traffic, const ReaderBound& input);
Destination route(Traffic traffic, const WriterBound& input);

// Decodes the datagram and hands each submessage, in wire order, to the
// endpoint route() names, with source, the address the datagram came from
// (none: not known), in its context; a datagram that does not decode is
// dropped, and so is one from an address that names no sender (0.0.0.0,
// broadcast, multicast), counted as refused. Metatraffic sends nothing
// (answers leave with the tick); user endpoints add their answers to outbox,
// TypeLookup replies addressed to source.
void dispatch_datagram(RuntimeCore& runtime, Traffic traffic, std::span<const std::uint8_t> bytes, RuntimeTime now,
                       Outbox& outbox, const std::optional<Locator>& source = std::nullopt);

// User traffic: dispatch_datagram for the user socket, sending the answers
// before it returns.
void handle_user_datagram(RuntimeCore& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now,
                          const std::optional<Locator>& source = std::nullopt);

// Where takes share the user socket (user_receive_turn.hpp): receives and
// dispatches what it holds, without waiting, unless another thread holds the
// turn. True when anything came. Refused (false, nothing received) on the
// runtime's own threads and inside a take's receive, where listeners run.
bool receive_queued_user_traffic(RuntimeCore& runtime);

}  // namespace trellic_dcps::runtime
