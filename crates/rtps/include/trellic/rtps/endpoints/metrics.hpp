#pragma once

// The RTPS engine's counters in the process-wide metrics registry,
// registered once on first use and then updated lock-free.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "trellic/monitor/counter.hpp"

namespace trellic_rtps::metrics {

using trellic_monitor::counter::Counter;

struct RtpsCounters {
  std::shared_ptr<Counter> heartbeats_sent;      // every HEARTBEAT built
  std::shared_ptr<Counter> acknacks_received;    // every ACKNACK handed to a writer
  std::shared_ptr<Counter> retransmits;          // every repaired sample or fragment
  std::shared_ptr<Counter> fragmented_samples;   // every repaired fragment
  std::shared_ptr<Counter> samples_dropped;      // registered for the exposition; never incremented
  std::shared_ptr<Counter> unknown_submessages;  // registered for the exposition; never incremented
  // Fragments a reader's assembler refused because its byte budget was spent.
  std::shared_ptr<Counter> fragments_over_budget;
  // Samples a best-effort reader dropped, oldest first, from its full channel.
  std::shared_ptr<Counter> reader_channel_overflow;
  // Samples a reader gave up, each counted once under its reason.
  std::shared_ptr<Counter> sample_too_large;       // above the largest sample size
  std::shared_ptr<Counter> reassembly_budget;      // its fragments can never fit the reassembly budget
  std::shared_ptr<Counter> skipped_by_gap;         // declared irrelevant by the writer
  std::shared_ptr<Counter> skipped_by_heartbeat;   // no longer offered by the writer, never received
  std::shared_ptr<Counter> unknown_encapsulation;  // acknowledged, then not deliverable
  // Jumped over when a best-effort writer that ran far ahead was followed.
  std::shared_ptr<Counter> skipped_far_ahead;
  // Numbers a best-effort reader never received from a writer that went on
  // past them (the writer repairs nothing).
  std::shared_ptr<Counter> skipped_best_effort;
  // Numbers a reader knew of (from a HEARTBEAT or a later DATA) and never
  // received when their reliable writer left (disposed or lease ended).
  std::shared_ptr<Counter> lost_with_writer;
  // Numbers a reader that left had waited for a while without receiving
  // them, from a reliable writer that had shown them a while before.
  std::shared_ptr<Counter> never_received;
  // Samples a reliable writer gave up for a reader that had not acknowledged
  // them: once per sample and reader.
  std::shared_ptr<Counter> given_up_for_reader;
  // Submessages refused for reaching far beyond what their writer has sent,
  // from an address the writer never announced: no sample is lost by them.
  std::shared_ptr<Counter> refused_far_heartbeats;
  std::shared_ptr<Counter> refused_far_gaps;
  std::shared_ptr<Counter> refused_far_data;  // DATA and DATA_FRAG
  // Of those, the ones whose writer had really run that far ahead and was
  // followed after a while.
  std::shared_ptr<Counter> refused_then_followed;
};

// Registers the series in the default registry on the first call (exactly
// once, even under concurrent first use); later calls return the same record.
const RtpsCounters& counters();

// What the readers of this process lost: every sample given up, skipped,
// not deliverable or dropped from a full channel.
std::uint64_t reader_losses();

// The HEARTBEATs, GAPs and DATA refused as far ahead of their writer from an
// address it never announced: no sample is lost by them.
std::uint64_t submessages_refused();

// Of submessages_refused, those of writers that were later followed.
std::uint64_t submessages_refused_then_followed();

// What the receive path and discovery refused for any other cause than
// reaching far ahead, so that nothing is refused in silence: the programs
// that run the middleware report every cause whose count grew. Each cause is
// counted once, where it is decided, in one unit, and each unit has its own
// series with the cause as its reason: dds_rtps_refused_datagrams_total,
// dds_rtps_refused_submessages_total, dds_rtps_refused_samples_total,
// dds_rtps_refused_announcements_total and (participants given up)
// dds_rtps_refused_participants_total.
enum class Refusal : std::uint8_t {
  kStrangerAddress,     // a submessage in a participant's name, from an address that does not speak for it
  kNoSourceAddress,     // a datagram from 0.0.0.0, a broadcast or a multicast source address
  kUnknownWriter,       // a user sample from a writer its reader does not know, once per sample
  kForeignEndpoint,     // an announcement of an endpoint of another participant
  kEndpointBound,       // a new endpoint past its participant's count of endpoints of that kind
  kEndpointBytes,       // an announcement past its participant's budget of announcement bytes
  kEndpointsInAll,      // a new endpoint past the count of remote endpoints of that kind in all
  kEndpointBytesInAll,  // an announcement past the budget of announcement bytes of all participants
  kMatchedWriters,      // a writer past the count of writers one reader matches, once per reader and writer
  kParticipantBound,    // a new participant's announcement while every known one stands at the bound
  kParticipantDisplaced,  // a participant that did not stand, given up at the bound for a newcomer
  kMalformed,           // a datagram with a submessage that does not decode
  kUnsupported,         // a datagram with a submessage of a kind or form not taken
  kUndecodableEndpoint,     // an endpoint announcement (or departure) whose record does not decode
  kUndecodableParticipant,  // a participant announcement whose record does not decode
  kForeignDeparture,        // a participant departure naming another participant than its sender
  kStaleAnnouncement,       // a participant announcement older than the departure remembered for it
  kCount,
};

// What one count of a cause is.
enum class RefusalUnit : std::uint8_t { kDatagram, kSubmessage, kSample, kAnnouncement, kParticipant };

// The metric's reason label of a cause, and what a report says of it after
// the count ("N submessages ...").
std::string_view refusal_reason(Refusal cause);
std::string_view refusal_text(Refusal cause);
RefusalUnit refusal_unit(Refusal cause);

void count_refusal(Refusal cause, std::uint64_t count = 1);

// While one lives on a thread, each refusal cause (and each far-ahead
// series) counts at most once there: one submessage handed to every reader
// matched with its writer is refused once, not once per reader. Scopes do
// not nest.
class OneCountPerCause {
 public:
  OneCountPerCause();
  OneCountPerCause(const OneCountPerCause&) = delete;
  OneCountPerCause& operator=(const OneCountPerCause&) = delete;
  ~OneCountPerCause();
};

// Adds count to counter, or, inside a OneCountPerCause scope, only the first
// time the counter is counted in it.
void count_once_per_scope(Counter& counter, std::uint64_t count = 1);

// Each cause's count so far, indexed by the cause.
using RefusalCounts = std::array<std::uint64_t, static_cast<std::size_t>(Refusal::kCount)>;
RefusalCounts refusals();

}  // namespace trellic_rtps::metrics
