#pragma once

// A reliable writer's view of one matched remote reader: where it listens,
// how far it has acknowledged, and the repairs it has asked for.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/address_rule/announced_sources.hpp"
#include "trellic/rtps/endpoints/repair_allowance.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::reader_proxy {

using wire_types::FragmentNumber;
using wire_types::Guid;
using wire_types::Locator;
using wire_types::SequenceNumber;

// Data representation identifiers a reader can negotiate.
inline constexpr std::int16_t kRepresentationXcdr1 = 0;
inline constexpr std::int16_t kRepresentationXcdr2 = 2;

// Why a reader stops being matched: lost (its participant's lease ended, or
// discovery pushed it out) or left (it, or its participant, said it is going;
// or another pair of endpoints took over from it).
enum class ReaderRemoval { lost, left };

// The count of a request from the wire and when it came.
struct RequestCount {
  std::uint32_t value = 0;
  runtime_clock::RuntimeTime received_at;
};

struct ReaderProxy {
  std::vector<Locator> unicast_locators;
  std::vector<Locator> multicast_locators;
  Guid guid;
  SequenceNumber acked_sn = 0;         // never decreases
  SequenceNumber highest_sent_sn = 0;  // send cursor of new samples
  std::set<SequenceNumber> requested_sns;
  // The lowest and highest sample it asked for at or below acked_sn: a
  // volatile reader's start is set there at matching, and a reader that
  // learns of older samples (a heartbeat's first number) asks for them. One
  // GAP tells it they will not come; unanswered, it would hold every later
  // sample until the history moves past them.
  std::optional<std::pair<SequenceNumber, SequenceNumber>> requested_before_start;
  // The writer's newest sample when a volatile writer matched the reader:
  // the samples up to it never reach the reader.
  SequenceNumber written_before_match = 0;
  // Set by the writer for a reader it lost (its participant's lease ended)
  // and matched again: what the reader had acknowledged when it was lost. Of
  // the samples up to written_before_match it missed only those above.
  std::optional<SequenceNumber> acked_when_lost;
  std::map<SequenceNumber, std::set<FragmentNumber>> requested_fragments;
  std::int16_t representation = kRepresentationXcdr2;
  // Only a reliable reader acknowledges: a best-effort one never holds the
  // writer back (its window, its history or the silent-reader bound).
  bool reliable = true;
  // The record of the reader's participant, shared with its other proxies,
  // and the reader's own addresses: an ACKNACK or NACK_FRAG from an address
  // that does not speak for them is ignored (participant_sources.hpp). The
  // writer adds unicast_locators.
  announced_sources::AnnouncedSources announced_sources;

  // Filled in by the writer (matching leaves them at their defaults).
  // The largest datagram on the route to this reader; 0: the writer's mtu.
  std::uint64_t max_datagram = 0;
  // The target list last built from the locators, shared by the datagrams.
  message_builder::LocatorList targets;
  // New samples held back for one datagram while earlier ones are
  // unacknowledged, and the last sequence number in it.
  std::optional<message_builder::MessageBuilder> pending;
  SequenceNumber pending_last_sn = 0;
  // Flow control: since when the reader owes an acknowledgement without
  // having made progress, and whether it has owed one for longer than the
  // writer's silent-reader bound (silent). A silent reader no longer holds
  // writes back, but the history keeps what it has not acknowledged, within
  // the writer's retention bounds, until it acknowledges more; past them
  // those samples are given up.
  std::optional<runtime_clock::RuntimeTime> owing_since;
  SequenceNumber acked_at_last_look = 0;
  bool silent = false;
  // The last number given up for it, until it acknowledges past it: it gets
  // periodic heartbeats until then, so that it learns those samples will not
  // come even when the GAP that said so was lost.
  std::optional<SequenceNumber> given_up_unconfirmed;
  // Whether it ever acknowledged: a reader that never did (one that is
  // best effort, or has not found the writer yet) gets every sample at once.
  bool acknowledged_ever = false;
  // A heartbeat that wants an answer went out and no acknowledgement has
  // come since: while one is due, new samples are held for one datagram.
  bool acknowledgement_due = false;
  // Whether a heartbeat has gone to it, and since its first acknowledgement
  // once it has acknowledged (see ReliableWriter::tick).
  bool heartbeat_seen = false;
  // Whether it has shown that it knows where the writer stands: it
  // acknowledged a sample, or answered a heartbeat sent after its first
  // acknowledgement. A first acknowledgement alone does not show it: a
  // reader may send one of its own accord on matching, before any heartbeat
  // reached it, and a volatile reader of a standard peer that then loses the
  // first sample starts after it.
  bool knows_writer = false;
  // Its last acknowledgement asked for samples it misses.
  bool repairing = false;
  // Periodic heartbeats sent since the reader last answered, and the time of
  // the last one: a reader that never answers is heartbeated less and less.
  std::uint32_t unanswered_heartbeats = 0;
  std::optional<runtime_clock::RuntimeTime> last_heartbeat_at;
  // Repairs (see writer_repairs.hpp): the last ACKNACK and NACK_FRAG
  // taken, and the octets of repairs it may be sent now.
  std::optional<RequestCount> last_acknack;
  std::optional<RequestCount> last_nackfrag;
  repair_allowance::RepairAllowance repair_allowance;
  // A fragmented sample asked for whole goes out a few fragments a tick:
  // the sample and the next fragment to send. It stays the lowest of
  // requested_sns until its last fragment has gone.
  std::optional<std::pair<SequenceNumber, FragmentNumber>> sample_repair;

  // Raises acked_sn to base - 1 and forgets every request it covers.
  void acked_changes_set(SequenceNumber base);
  // Adds sn to requested_before_start.
  void requested_before_its_start(SequenceNumber sn);
  // Takes the lowest requested (sn, fragment) pair out of the requests.
  std::optional<std::pair<SequenceNumber, FragmentNumber>> next_requested_fragment();
};

}  // namespace trellic_rtps::reader_proxy
