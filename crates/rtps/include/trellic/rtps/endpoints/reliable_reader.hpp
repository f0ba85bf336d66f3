#pragma once

// The protocol state of one local reliable reader: per matched remote writer
// the announced range, the sequence numbers accounted for, a reorder cache, a
// fragment assembler and the delivery cursor. Samples are released strictly
// in sequence-number order per writer; ACKNACKs and NACK_FRAGs go out, each
// in its own datagram behind an INFO_DST, when tick_outbound finds them due.
// A best-effort reader (or a best-effort writer's state) instead delivers
// each sample that arrives above the cursor at once and never acknowledges.
// No I/O, no locks, no clock: the owner passes the time in and serialises calls.
//
// Bounds per writer: the reorder cache holds reorder_capacity samples and
// reorder_bytes_max payload octets, the
// received set at most reorder_capacity + 1 runs (everything up to the
// cursor is one run), the irrelevant set kMaxIrrelevantRuns runs, and the
// assembler max_pending_sns samples and max_buffered_bytes octets; all
// assemblers of the reader together hold at most assembler_bytes_total, where
// a sample that has stalled gives way to one that needs the room.

#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/address_rule/announced_sources.hpp"
#include "trellic/rtps/endpoints/departed_writers.hpp"
#include "trellic/rtps/endpoints/fragment_assembler.hpp"
#include "trellic/rtps/endpoints/history_cache.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/preemptive_acknacks.hpp"
#include "trellic/rtps/endpoints/sample_lifecycle.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/shared_bytes.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/rtps/endpoints/writer_proxy.hpp"

namespace trellic_rtps::reliable_reader {

using fragment_assembler::AssemblerCaps;
using fragment_assembler::FragmentAssembler;
using history_cache::ChangeKind;
using history_cache::HistoryCache;
using history_cache::KeyHash;
using message_builder::OutboundDatagram;
using runtime_clock::RuntimeTime;
using announced_sources::Sender;
using departed_writers::kMaxDepartedWriters;
using wire_types::EntityId;
using wire_types::Guid;
using wire_types::GuidPrefix;
using wire_types::SequenceNumber;
using wire_types::VendorId;
using writer_proxy::WriterProxy;
using Counter = trellic_monitor::counter::Counter;

struct DeliveredSample {
  SharedBytes payload;  // the buffer received, not a copy
  Guid writer_guid;
  SequenceNumber sn = 0;
  ChangeKind kind = ChangeKind::Alive;
  std::optional<KeyHash> key_hash;
};

// ACKNACKs to a writer not yet heard from (preemptive_acknacks.hpp).
using preemptive_acknacks::PreemptiveAckNacks;

struct ReliableReaderConfig {
  Guid guid;
  std::vector<WriterProxy> writer_proxies;
  std::chrono::nanoseconds heartbeat_response_delay{0};
  std::uint64_t reorder_capacity = 256;  // per writer
  AssemblerCaps assembler_caps;
  VendorId vendor_id = wire_types::kTrellicVendorId;
  // Octets the fragment assemblers of all writers may hold together.
  std::uint64_t assembler_bytes_total = 16 * 1048576;
  // Octets each writer's reorder cache may hold; a sample beyond them stays
  // missing and is repaired once the cache has drained.
  std::uint64_t reorder_bytes_max = 8 * 1048576;
  // False: best effort. Samples are delivered as they arrive above the
  // cursor; nothing is waited for, acknowledged or requested.
  bool reliable = true;
  // Count what the reader loses in dds_rtps_samples_dropped_total: samples
  // given up (too large, beyond the reassembly budget), samples skipped by a
  // GAP or a HEARTBEAT without having been received, numbers a best-effort
  // delivery passed without having received them, and what a leaving writer
  // leaves unreceived (remove_writer_proxy). Each number once. Off for the
  // builtin readers, whose writers declare replaced announcements irrelevant.
  bool counts_losses = false;
  // A writer removed (its participant's lease ran out, say) and added again
  // under the same GUID goes on from where it left: what was delivered or
  // counted then is neither asked for, delivered nor counted again. Its
  // writer may well take the reader as acknowledged that far and repair
  // nothing below. Unless its first own traffic shows a new life (see
  // WriterProxyState::renewal_pending). One that left with numbers of its
  // past (before the reader's first contact) undelivered starts over.
  // Removed writers are remembered within bounds (departed_writers.hpp).
  // Off for the builtin readers, whose participants' cached announcements go
  // with the participant and must be sent again.
  bool resumes_returning_writers = false;
  PreemptiveAckNacks preemptive_acknacks;
};

struct WriterProxyState {
  HistoryCache reorder;  // KeepAll, reorder_capacity samples that wait for delivery
  WriterProxy proxy;
  std::optional<RuntimeTime> ack_pending_since;  // an acknowledgement is owed since then
  FragmentAssembler assembler;
  SequenceNumber delivered_up_to = 0;  // highest sequence number delivered or skipped
  bool heartbeat_seen = false;
  // Since when the reorder cache is full while the writer has never sent a
  // HEARTBEAT; none otherwise.
  std::optional<RuntimeTime> full_without_heartbeat_since;
  // A writer that never announces what it has never repairs either: after
  // kSilentWriterPatience with a full cache it is served as best effort,
  // until its first HEARTBEAT.
  bool best_effort_until_heartbeat = false;
  std::uint64_t reorder_bytes = 0;  // payload octets in the reorder cache
  // The first number this reader was ever meant to get from the writer, set
  // by the first submessage it sends: what the writer had before (a late
  // joiner's past) is never counted as lost. None before that.
  std::optional<SequenceNumber> expected_from;
  // The highest number the writer has sent or announced so far, from an
  // address that speaks for it (WriterProxy::announced_sources): what the
  // reach of a far claim is measured from, and how far a leaving writer's
  // holes are counted and what waits behind them released.
  SequenceNumber highest_seen = 0;
  // Since when submessages reaching far ahead of highest_seen have been
  // refused with nothing within reach arriving in between, and how many;
  // none and 0 otherwise.
  std::optional<RuntimeTime> far_refused_since;
  std::uint64_t far_refused = 0;
  // The highest number counted as lost. A restart of the writer's state
  // never counts a number up to the old state's cursor or this again
  // (counted_through_before_restart).
  SequenceNumber highest_counted = 0;
  SequenceNumber counted_through_before_restart = 0;
  // When the last ACKNACK or NACK_FRAG that requested something left, and
  // what they asked for: the numbers of the ACKNACK, and the fragments of
  // each NACK_FRAG.
  std::optional<RuntimeTime> last_request_at;
  std::vector<SequenceNumber> requested_sns;
  std::vector<std::pair<SequenceNumber, submessages::FragmentNumberSet>> requested_fragments;
  // Since when delivery has waited for stalled_at, a number the writer has
  // shown and the reader has not received, while the reader accepted
  // samples; none while delivery moves, the reader accepts nothing or
  // nothing shown is missing.
  std::optional<RuntimeTime> stalled_since;
  SequenceNumber stalled_at = 0;
  // The highest number shown at least kStalledSampleAge ago: highest_seen as
  // it was at the checkpoint before last.
  SequenceNumber shown_a_while_ago = 0;
  SequenceNumber shown_at_checkpoint = 0;
  std::optional<RuntimeTime> checkpoint_at;
  // The ACKNACKs of the kind PreemptiveAckNacks describes: how many left,
  // when the last did, and when the next is due.
  preemptive_acknacks::PreemptiveSchedule preemptive;
  // The writer's participant announced itself anew, or the writer came back
  // after its removal: the next DATA or HEARTBEAT from an address that speaks
  // for it tells a continuing writer (numbers and HEARTBEAT counts going on)
  // from a new life of it (a DATA at or below the cursor, a HEARTBEAT whose
  // last number or count is below the ones before).
  bool renewal_pending = false;
  // The writer, or its participant, announced its end: removed, it is not
  // resumed, since whatever comes back under its GUID is a new life.
  bool left_by_its_word = false;
  // The highest count of the writer's own HEARTBEATs (of its life before,
  // for a writer that came back); 0 before any.
  std::uint32_t heartbeat_count = 0;
};

// While anything the last requests asked for is still missing, requests
// leave at most this often per writer: the repair of a large sample takes a
// while, and asking again before it arrives makes the writer send it twice
// (or, answered per HEARTBEAT, without end). Once all of it has arrived the
// next request leaves at once.
inline constexpr std::chrono::nanoseconds kRepairRequestInterval = std::chrono::milliseconds(50);

// A HEARTBEAT or GAP that declares numbers this far beyond anything the
// writer has sent or announced is not taken at once: no writer runs that far
// ahead between two heartbeats, while a forged one could end a recording.
inline constexpr SequenceNumber kFarSkip = SequenceNumber{1} << 20;

// Unless the far submessages are all that arrives from the writer for this
// long: then the writer really ran ahead (its reader was stalled) and is
// followed. A forgery beside a live writer never lasts that long, since the
// writer's own traffic, within reach, restarts the wait.
inline constexpr std::chrono::nanoseconds kFarAheadPatience = std::chrono::seconds(1);

// A sample under assembly that has gained no fragment for this long gives
// way when another sample needs its room: a live writer repairs what is
// asked for within a heartbeat period or two (ours: 100 ms), while a sample
// that will never complete would hold the room for good. The sample is not
// given up: still missing, it is asked for again whole, and only counted as
// lost if its writer stops offering it, or if the reader leaves while its
// delivery has waited for it this long (count_stalled_on_leaving).
inline constexpr std::chrono::nanoseconds kStalledSampleAge = std::chrono::seconds(1);

// Reliable writers heartbeat every few seconds at the latest.
inline constexpr std::chrono::nanoseconds kSilentWriterPatience = std::chrono::seconds(5);

class ReliableReader {
 public:
  // Stops the program when assembler_caps.max_pending_sns is 0.
  explicit ReliableReader(ReliableReaderConfig config);

  // Adds a matched writer, or restarts the state of the writer with the same
  // GUID in place. Either way an ACKNACK goes to it on the first due tick.
  void add_writer_proxy(WriterProxy proxy);
  // Points the writer with this GUID at new locators, and judges its
  // datagrams by sources from now on (its participant's record and its own
  // addresses, to which the locators' are added), keeping its delivery
  // state. False when there is none.
  bool refresh_writer_proxy(const Guid& writer, std::vector<wire_types::Locator> unicast_locators,
                            const announced_sources::AnnouncedSources& sources);
  // Whether a writer with this GUID is matched.
  bool has_writer(const Guid& writer) const;
  // The participant announced itself anew (a first announcement after its
  // departure, or its announcements numbered from the start again): a
  // restart under its old prefix, or the same participant going on. Its
  // writers' next own traffic tells (WriterProxyState::renewal_pending).
  void note_participant_renewed(const GuidPrefix& participant);
  // The writer, or every writer of the participant, announced its end
  // (WriterProxyState::left_by_its_word).
  void note_left(const Guid& writer);
  void note_left(const GuidPrefix& participant);

  // Each handler takes what the datagram that carried the submessage says
  // about its sender (the writer is the one its prefix and the submessage's
  // writer id name) and returns the samples it made deliverable, ascending.
  // A datagram from an address that does not speak for the writer
  // (participant_sources.hpp) moves nothing: its HEARTBEATs and GAPs are
  // ignored (and counted as refused), and its samples are delivered only
  // where that passes no number the reader has not received (next in line,
  // or out of line for best effort), counting nothing.
  std::vector<DeliveredSample> handle_data(const Sender& sender, const submessages::DataSubmessage& data);
  std::vector<DeliveredSample> handle_data_frag(const Sender& sender, const submessages::DataFragSubmessage& frag,
                                                RuntimeTime now);
  std::vector<DeliveredSample> handle_heartbeat(const Sender& sender,
                                                const submessages::HeartbeatSubmessage& heartbeat, RuntimeTime now);
  std::vector<DeliveredSample> handle_gap(const Sender& sender, const submessages::GapSubmessage& gap);
  // The same, appending to released (not cleared first), so that a caller
  // that reuses one array allocates nothing per sample.
  void handle_data(const Sender& sender, const submessages::DataSubmessage& data,
                   std::vector<DeliveredSample>& released);
  void handle_data_frag(const Sender& sender, const submessages::DataFragSubmessage& frag, RuntimeTime now,
                        std::vector<DeliveredSample>& released);
  void handle_heartbeat(const Sender& sender, const submessages::HeartbeatSubmessage& heartbeat, RuntimeTime now,
                        std::vector<DeliveredSample>& released);
  void handle_gap(const Sender& sender, const submessages::GapSubmessage& gap, std::vector<DeliveredSample>& released);

  // Whether the submessage, received at now, may be handed to the reader:
  // false for one that reaches far (kFarSkip) beyond what its writer's own
  // traffic has shown. From an address that speaks for the writer
  // (participant_sources.hpp), such a claim is taken once such submessages
  // alone have arrived from the writer for kFarAheadPatience; from a
  // stranger, never. The writer's own address is no exemption: a forger on
  // its host sends from it too. A HEARTBEAT or GAP would skip that far; a
  // DATA or DATA_FRAG would raise the highest number shown, and so the reach
  // of every later skip. Following a writer takes its far position at once;
  // a best-effort one counts the numbers it jumped over as lost (a reliable
  // one counts what its HEARTBEATs skip). Submessages of unknown writers are
  // plausible (the handler ignores them). Learns nothing about the sender.
  bool skip_is_plausible(const Sender& sender, const submessages::HeartbeatSubmessage& heartbeat, RuntimeTime now);
  bool skip_is_plausible(const Sender& sender, const submessages::GapSubmessage& gap, RuntimeTime now);
  bool skip_is_plausible(const Sender& sender, const submessages::DataSubmessage& data, RuntimeTime now);
  bool skip_is_plausible(const Sender& sender, const submessages::DataFragSubmessage& frag, RuntimeTime now);

  // The NACK_FRAGs and ACKNACKs whose response delay has passed. While not
  // accepting, only ACKNACKs that request nothing.
  std::expected<std::vector<OutboundDatagram>, WireError> tick_outbound(RuntimeTime now);

  // Back-pressure from the reader's consumer. While not accepting, a DATA or
  // DATA_FRAG of a sequence number not yet stored is dropped unacknowledged
  // (the writer keeps it and repairs it later), and nothing is released: a
  // GAP or HEARTBEAT that fills the hole in front of stored samples moves
  // the cursor up to them, and they wait there (release_held). Accepting
  // again makes an ACKNACK to every writer due at once, so the writer
  // repairs promptly.
  void set_accepting(bool accepting, RuntimeTime now);
  // What the consumer's channel takes from now on: samples are released
  // while fewer than samples of them, and fewer than bytes payload octets,
  // have been released since this call (the last one may pass the octets).
  // The rest waits, in order, as while not accepting. Unlimited at first.
  void set_release_room(std::size_t samples, std::uint64_t bytes);
  // Appends to released, ascending per writer, the stored samples that wait
  // at the cursor, within the room.
  void release_held(std::vector<DeliveredSample>& released);
  bool accepting() const { return accepting_; }
  bool reliable() const { return reliable_; }

  const Guid& guid() const { return guid_; }
  const std::vector<WriterProxyState>& writers() const { return writers_; }

 private:
  WriterProxyState new_state(WriterProxy proxy, std::optional<RuntimeTime> ack_pending_since) const;
  WriterProxyState* find_writer(const GuidPrefix& source, const EntityId& writer_id);
  // Stores a complete sample (or releases it at once when it is next in line
  // and there is room) and appends what became deliverable to released.
  void accept(WriterProxyState& state, history_cache::CacheChange change, std::vector<DeliveredSample>& released);
  // Gives a sample up for good: declared irrelevant (so it is acknowledged
  // and the writer moves on) and counted once under reason.
  void give_up(WriterProxyState& state, SequenceNumber sn, const std::shared_ptr<Counter>& reason,
               std::vector<DeliveredSample>& released, RuntimeTime now);
  // Whether a sample of this many octets may be released now, taking it
  // from the room when so.
  bool take_release_room(std::uint64_t bytes);
  // Adds to reason the numbers first..last that the reader was meant to get
  // and has neither received nor seen declared irrelevant: above the cursor,
  // from the writer's first available number and the first contact on.
  void count_skipped(WriterProxyState& state, SequenceNumber first, SequenceNumber last,
                     const std::shared_ptr<Counter>& reason) const;
  // What a leaving writer leaves behind: the numbers it sent or announced
  // that were never received are counted lost, and the changes received
  // behind them are appended to released, ascending. Changes above what its
  // own traffic showed are dropped uncounted.
  void release_with_writer(WriterProxyState& state, std::vector<DeliveredSample>& released) const;
  // Appends the cached changes numbered up to through to released, ascending,
  // and drops the rest of the reorder cache.
  static void release_cached_through(WriterProxyState& state, SequenceNumber through,
                                     std::vector<DeliveredSample>& released);
  bool skip_is_plausible(const Sender& sender, const EntityId& writer_id, SequenceNumber highest_claimed,
                         RuntimeTime now);
  // Takes the far position highest_claimed of a writer that ran ahead; the
  // submessages refused meanwhile count as followed, and so does what a
  // best-effort writer jumped over.
  void follow_far_writer(WriterProxyState& state, SequenceNumber highest_claimed) const;
  // Follows whether delivery from the writer is stalled, and what it showed
  // a while ago (stalled_since, shown_a_while_ago).
  void watch_stalled_delivery(WriterProxyState& state, RuntimeTime now) const;
  // Serves a writer as best effort once its reorder cache has stayed full
  // for kSilentWriterPatience without it ever sending a HEARTBEAT.
  void watch_silent_writer(WriterProxyState& state, RuntimeTime now) const;
  // Releases what has become deliverable, in order, within the room; skips
  // numbers accounted for up to the first stored sample that must wait.
  void collect_in_order_for(WriterProxyState& state, std::vector<DeliveredSample>& released);
  // Starts a returning writer's state after left_at: as delivered, counted
  // and no longer offered up to there.
  static void resume_from(WriterProxyState& state, departed_writers::LeftAt left_at);
  // A writer whose numbers went back is a new life of it under its old GUID:
  // what the old life showed and never came is counted lost and what waited
  // behind it released (release_with_writer), and the state starts afresh,
  // owed every number the new life still offers, from first_offered on.
  void start_new_life(WriterProxyState& state, SequenceNumber first_offered,
                      std::vector<DeliveredSample>& released) const;
  // Decides a pending renewal on the writer's own DATA numbered sn: a new
  // life when sn is at or below the cursor, the same writer going on
  // otherwise.
  void settle_renewal(WriterProxyState& state, SequenceNumber sn, std::vector<DeliveredSample>& released) const;
  // Whether the next ACKNACK to the writer is a preemptive one: the reader
  // sends them and the writer has sent nothing of its own yet.
  bool awaits_first_contact(const WriterProxyState& state) const {
    return preemptive_acknacks_.count > 0 && !state.expected_from;
  }
  // Makes the next preemptive ACKNACK due once its interval has passed.
  void schedule_preemptive_acknack(WriterProxyState& state, RuntimeTime now) const;
  // Best effort: delivers what waits below the sample, then the sample, and
  // moves the cursor to it; the numbers it passes that never arrived are
  // counted lost. A sample from a stranger (admitted false) that is not next
  // in line is delivered out of line instead, and marked received, moving
  // neither the cursor nor the loss count; a later copy of it is not
  // delivered again.
  void accept_best_effort(WriterProxyState& state, history_cache::CacheChange change,
                          std::vector<DeliveredSample>& released, bool admitted) const;
  bool delivers_best_effort(const WriterProxyState& state) const {
    return !reliable_ || !state.proxy.reliable || state.best_effort_until_heartbeat;
  }
  // What the assemblers may still grow by together.
  std::uint64_t assembler_room() const;
  // Makes room for growth octets in the shared budget for sample sn of
  // taker: samples of any writer stalled for kStalledSampleAge give way, the
  // longest stalled first, if together they free enough.
  void make_way(std::uint64_t growth, RuntimeTime now, const WriterProxyState& taker, SequenceNumber sn);
  std::expected<std::vector<std::uint8_t>, WireError> build_acknack_datagram(std::size_t writer_index,
                                                                             preemptive_acknacks::AckNackForm form);
  std::expected<std::vector<std::uint8_t>, WireError> build_nackfrag_datagram(std::size_t writer_index,
                                                                             SequenceNumber sn);
  std::expected<std::vector<std::uint8_t>, WireError> wrap_to_writer(const GuidPrefix& writer_prefix,
                                                                    std::uint8_t submessage_id, std::uint8_t flags,
                                                                    std::span<const std::uint8_t> body) const;

  std::vector<WriterProxyState> writers_;
  std::chrono::nanoseconds heartbeat_response_delay_;
  Guid guid_;
  std::uint64_t reorder_capacity_;
  std::uint64_t reorder_bytes_max_;
  std::uint64_t assembler_bytes_total_;
  bool reliable_;
  bool counts_losses_;
  bool resumes_returning_writers_;
  PreemptiveAckNacks preemptive_acknacks_;
  // Removed writers and the number up to which each was delivered or
  // counted (resumes_returning_writers).
  departed_writers::DepartedWriters departed_writers_;
  // The latest time a caller passed in: add_writer_proxy and
  // remove_writer_proxy take none.
  RuntimeTime latest_now_{};
  bool accepting_ = true;
  // What may still be released (set_release_room).
  std::size_t release_room_samples_ = std::numeric_limits<std::size_t>::max();
  std::uint64_t release_room_bytes_ = std::numeric_limits<std::uint64_t>::max();
  AssemblerCaps assembler_caps_;
  VendorId vendor_id_;
  std::uint32_t acknack_count_ = 0;   // wraps
  std::uint32_t nackfrag_count_ = 0;  // wraps

 public:
  // The reader leaves while its writers stay: for each reliable writer whose
  // delivery has been stalled (stalled_since) for kStalledSampleAge, the
  // numbers it had shown that long ago and the reader never received are
  // counted lost (reason never_received), and the changes received behind
  // them, up to there, are appended to released, ascending, as when a writer
  // leaves; those above are dropped uncounted. What was in flight (shown
  // lately, behind a delivery that still moved, or while the reader accepted
  // nothing) is not counted: a stream stopped mid-way loses nothing to it.
  void count_stalled_on_leaving(RuntimeTime now, std::vector<DeliveredSample>& released);

  // Forgets a writer that left, with its partial samples, counting what it
  // leaves unreceived; the changes that waited behind those holes are
  // appended to released, ascending (release_with_writer). The first form
  // drops them (a builtin reader's discovery data of a leaving participant).
  // False when there is none.
  bool remove_writer_proxy(const Guid& writer);
  bool remove_writer_proxy(const Guid& writer, std::vector<DeliveredSample>& released);
};

}  // namespace trellic_rtps::reliable_reader
