#pragma once

// The endpoints' side of the receive path, one function per destination;
// dispatcher.cpp calls them. Each takes the lock of its component alone.

#include <optional>
#include <utility>

#include "receive/dispatcher.hpp"
#include "trellic/discovery/sedp/stack.hpp"
#include "trellic/discovery/spdp/reader.hpp"

namespace trellic_dcps::runtime {

using trellic_rtps::wire_types::GuidPrefix;

// What the builtin endpoints collect over one metatraffic datagram.
struct MetatrafficDatagram {
  // The address it came from; none when not known.
  std::optional<Locator> source;
  // Participant discovery reads the first announcement of a datagram only.
  trellic_discovery::spdp::SpdpReader spdp;
  trellic_discovery::sedp::stack::SedpEvents sedp_events;
  // Whether source speaks for the participant last asked about.
  std::optional<std::pair<GuidPrefix, bool>> judged;
};

// Whether the datagram's address speaks for the participant (see
// DiscoveredParticipantsCache::admits); asked of the cache once per
// participant a datagram names, each refused submessage counted. Traffic
// that does not speak for its participant ends nothing, renews nothing and
// reaches no SEDP endpoint.
bool speaks_for(RuntimeCore& runtime, MetatrafficDatagram& datagram, const GuidPrefix& participant);

void to_participant_discovery(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input,
                              MetatrafficDatagram& datagram);
// SEDP traffic: the caller has found that it speaks for its participant.
void to_sedp(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input, RuntimeTime now,
             MetatrafficDatagram& datagram);
void to_sedp(RuntimeCore& runtime, const SubmessageContext& context, const WriterBound& input, RuntimeTime now);
void to_liveliness(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input,
                   RuntimeTime now);
// After the whole datagram: matches the local endpoints of the topics whose
// announcements SEDP delivered, then offers them to the builtin sinks when
// sinks are installed.
void after_metatraffic(RuntimeCore& runtime, const MetatrafficDatagram& datagram);
// A submessage to the installed security stack (none installed: nothing
// happens). What its readers decode is dropped: nothing acts on it yet.
void to_security_stack(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input,
                       RuntimeTime now);
void to_security_stack(RuntimeCore& runtime, const SubmessageContext& context, const WriterBound& input,
                       RuntimeTime now);

// A DATA for the TypeLookup request reader is answered by the server, the
// answer queued in outbox for source; one for the reply reader goes to the
// client. A payload that does not decode is dropped alone.
void to_type_lookup(RuntimeCore& runtime, const ReaderBound& input, const Locator& source, Outbox& outbox);

void to_user_readers(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input,
                     RuntimeTime now, Outbox& outbox);
void to_user_writer(RuntimeCore& runtime, const SubmessageContext& context, const WriterBound& input,
                    RuntimeTime now, Outbox& outbox);

}  // namespace trellic_dcps::runtime
