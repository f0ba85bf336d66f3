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
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/history_cache.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/endpoints/reader_groups.hpp"
#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/endpoints/silent_reader_budget.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/rtps/endpoints/writer_datagrams.hpp"

namespace trellic_rtps::writer_flow_window {
class FlowWindow;
}

namespace trellic_rtps::reliable_writer {

using announced_sources::Sender;
using history_cache::HistoryCache;
using history_cache::HistoryKind;
using message_builder::LocatorList;
using message_builder::MessageBuilder;
using message_builder::OutboundDatagram;
using reader_proxy::ReaderProxy;
using runtime_clock::RuntimeTime;
using wire_types::EntityId;
using wire_types::FragmentNumber;
using wire_types::Guid;
using wire_types::SequenceNumber;
using wire_types::VendorId;

using Datagrams = std::vector<OutboundDatagram>;

struct ReliableWriterConfig {
  Guid guid;
  std::vector<ReaderProxy> reader_proxies;
  std::chrono::nanoseconds heartbeat_period = std::chrono::milliseconds(100);
  HistoryKind history_kind = HistoryKind::keep_last(32);
  std::uint64_t max_samples = 1024;
  std::uint64_t mtu = 1472;             // largest datagram; at least the 20-octet header
  std::uint32_t fragment_size = 1344;   // largest payload in one DATA; at least 1
  VendorId vendor_id = wire_types::kTrellicVendorId;
  // Flow control: the payload octets (plus kSampleOverhead per sample) that
  // one live reliable reader may have unacknowledged before window_wait
  // holds writes back. The history then keeps every sample such a reader has not
  // acknowledged, and new samples for a reader that still owes an
  // acknowledgement are packed into one datagram until it is full, the
  // reader acknowledges, or the next tick. 0 turns all of this off.
  std::uint64_t window_bytes = 0;
  // With flow control: a reliable reader that owes an acknowledgement and
  // makes no progress for this long holds writes back no longer (see
  // window_wait). A reader that leaves heartbeats unanswered gets one each
  // period for as long, before their intervals grow.
  std::chrono::nanoseconds silent_reader_bound = std::chrono::seconds(1);
  // With flow control: a reliable reader that went silent (see window_wait)
  // keeps its place in the history for as long as it stays matched (the
  // owner removes it when its participant's lease ends): the history keeps
  // every sample it has not acknowledged while they come to at most
  // silent_reader_retention_bytes (payload plus kSampleOverhead per
  // sample), and while what the writers sharing silent_reader_budget keep
  // for silent readers (beyond the kept_regardless() newest samples) stays
  // within its limit; past that limit, only a writer above an even share of
  // it gives up (see silent_reader_budget.hpp). Past a bound what the
  // history would not keep without it is given up: counted
  // (samples_given_up) and the reader told by a GAP; a reader still silent
  // then keeps its place for what follows.
  std::uint64_t silent_reader_retention_bytes = std::uint64_t{32} << 20;
  // None: only the writer's own bound.
  std::shared_ptr<silent_reader_budget::SilentReaderBudget> silent_reader_budget;
  // The owner's tick period: a repair that leaves between two ticks (in
  // answer to a request) is charged to the allowance of the tick before it
  // (see writer_repairs.hpp). 0: every call at another time is a tick.
  std::chrono::nanoseconds tick_period = std::chrono::milliseconds(5);
  // Repairs ask the reader for an answer also without flow control (with
  // it they always do): for a writer whose owner waits until readers have
  // acknowledged what it wrote.
  bool repairs_ask_for_answer = false;
  // The largest datagram the route to a reader's locators carries, asked
  // when a reader is added; 0 or no function: mtu and fragment_size. A
  // larger size also raises that reader's fragment size to match.
  std::function<std::uint64_t(std::span<const wire_types::Locator>)> route_datagram_size;
};

// Lost readers a writer remembers, should they come back.
inline constexpr std::size_t kMaxLostReaders = 64;

// What one sample costs the window beyond its payload: headers and the
// history's bookkeeping, so that a stream of tiny samples stays bounded too.
inline constexpr std::uint64_t kSampleOverhead = 64;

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
  // (dropping its requests). The next tick heartbeats every reader. A
  // reliable reader lost before (among the last kMaxLostReaders) comes back
  // with acked_when_lost set.
  void add_reader_proxy(ReaderProxy proxy);
  // Forgets a reader that is no longer matched, with its requests and
  // anything held for it. With flow control, what a reliable reader that was
  // lost had not acknowledged is given up (counted); one that left of its own
  // accord may well have received what it did not acknowledge before it went,
  // and costs nothing. A reliable reader that was lost is remembered, should
  // it come back. False when there is none.
  bool remove_reader_proxy(const Guid& reader, reader_proxy::ReaderRemoval removal);
  // Points the proxy with this GUID at new locators and a new representation,
  // and judges its datagrams by sources from now on (its participant's
  // record and its own addresses, to which the locators' are added), keeping
  // its acknowledgement state and requests. False when there is none.
  bool refresh_reader_proxy(const Guid& reader, std::vector<wire_types::Locator> unicast_locators,
                            const announced_sources::AnnouncedSources& sources, std::int16_t representation,
                            std::vector<wire_types::Locator> multicast_locators = {});

  // Stores the payload as the next sample and sends it to every reader whose
  // send cursor is in step: once to each group of two or more such readers
  // that one locator reaches (see reader_groups.hpp), addressed to reader
  // 00 00 00 00, and to each other one on its own. Everything meant for one
  // reader alone (repairs, periodic heartbeats) goes to its unicast locators.
  std::expected<Datagrams, WireError> write(std::span<const std::uint8_t> payload);
  // write, then a HEARTBEAT for every reader: in the last datagram of the
  // sample sent to it when it fits there, else in a datagram of its own.
  std::expected<Datagrams, WireError> write_with_heartbeat(std::span<const std::uint8_t> payload, RuntimeTime now);
  // The same for a payload the caller hands over, which the history then
  // keeps without a copy.
  std::expected<Datagrams, WireError> write_with_heartbeat(SharedBytes payload, RuntimeTime now);
  // The same datagrams appended to out, whose room a caller that writes in a
  // loop keeps from one write to the next.
  std::expected<void, WireError> write_with_heartbeat(SharedBytes payload, RuntimeTime now, Datagrams& out);
  // What a group of readers holds, once each member asked has answered (or
  // at the first tick 1 ms or more after its first sample: with the
  // runtime's 5 ms tick, 1 to 6 ms for silent members); then held samples, fragment
  // repairs, sample repairs and, when due, heartbeats, per reader. Periodic heartbeats go only to reliable
  // readers that have not shown they know the writer or have not acknowledged the whole history. While the
  // history is empty, a reader gets one heartbeat announcing the empty range after last_sn, repeated each period
  // until a reliable reader shows it knows the writer (see ReaderProxy::knows_writer). A reader that left heartbeats unanswered gets them at growing intervals, up to 64 periods.
  std::expected<Datagrams, WireError> tick(RuntimeTime now);
  // The next tick sends the periodic heartbeat whatever is left of its
  // period, so that readers acknowledge what was just written at once.
  void heartbeat_at_next_tick() { last_heartbeat_.reset(); }

  // Whether a write_with_heartbeat since the last fragments_sent() may have
  // produced fragments; until the owner reports them sent, the tick sends no
  // periodic heartbeat (it would announce a sample whose fragments are not
  // all out yet).
  bool fragments_unsent() const { return fragments_unsent_; }
  void fragments_sent() { fragments_unsent_ = false; }

  // Whether the reader has left so many heartbeats unanswered that it gets
  // them at the longest interval: a reader that never answers reaches this
  // and stays there. The proxy carries its writer's threshold.
  bool heartbeats_at_longest_interval(const ReaderProxy& proxy) const;

  // Sends every sample held for a shared datagram now (before the writer's
  // owner goes away).
  std::expected<Datagrams, WireError> flush_held_samples();

  // With flow control on: nothing when the next write may go now; otherwise
  // how long until the reader that holds it back counts as silent. A
  // reliable reader (a best-effort one never does) holds writes back while
  // its unacknowledged samples fill the window, or
  // while it asks for repairs and is more than 256 samples behind; one
  // that has made no acknowledgement progress for silent_reader_bound while
  // owing one is marked silent and holds writes back no longer (the history
  // keeps its place within the retention bounds) until it acknowledges more.
  std::optional<std::chrono::nanoseconds> window_wait(RuntimeTime now);

  // Records an acknowledgement of the reader that the sender's prefix and
  // reader_id name. requested are the set bits of the ACKNACK's bitmap whose
  // base is base; count is the ACKNACK's and when it came (none: not from
  // the wire). Answered on the next tick, within the bounds of
  // writer_repairs.hpp: an ACKNACK whose count is not newer than the last one
  // taken from that reader is ignored unless 500 ms have passed since. One
  // from an address that does not speak for the reader
  // (participant_sources.hpp) is ignored whole, and counted as refused: it
  // acknowledges nothing, asks for nothing and does not count as the reader
  // answering. True when the reader is matched and the
  // sender speaks for it.
  bool handle_acknack(const Sender& sender, const EntityId& reader_id, SequenceNumber base,
                      std::span<const SequenceNumber> requested,
                      std::optional<reader_proxy::RequestCount> count = std::nullopt);
  // Records a fragment request of the reader that the sender's prefix and
  // the NACK_FRAG's reader id name, which came at now, ignored like a
  // repeated or a stranger's ACKNACK; answered on the next tick. True as for
  // handle_acknack.
  bool handle_nackfrag(const Sender& sender, const submessages::NackFragSubmessage& nackfrag, RuntimeTime now);
  // Whether the reader is matched (has a proxy).
  bool has_reader_proxy(const Guid& reader) const;

  // The lifespan timer removes expired samples; matching asks for max_sn.
  HistoryCache& history() { return history_; }
  const HistoryCache& history() const { return history_; }
  const std::vector<ReaderProxy>& reader_proxies() const { return reader_proxies_; }
  const Guid& guid() const { return identity_.guid; }
  SequenceNumber last_sn() const { return last_sn_; }
  // Samples the history held given up for readers that had not
  // acknowledged them (past a silent-reader retention bound, or lost): once
  // per sample and reader.
  std::uint64_t samples_given_up() const { return samples_given_up_; }
  // Of those, the samples given up for readers that have come back since
  // (acked_when_lost): they went out while the reader was away.
  std::uint64_t samples_given_up_for_returned() const { return samples_given_up_for_returned_; }

 private:
  // write, appending to out; last_datagram_of_[i] becomes the index in out
  // of the last datagram sent to reader proxy i, if any was.
  std::expected<void, WireError> write_sample(SharedBytes payload, Datagrams& out, RuntimeTime now = {});
  // Regroups the readers after proxies changed, sending what the old groups held.
  std::expected<void, WireError> regroup_if_stale(Datagrams& out);
  // The sample for the in-step members of group g, sent at once or held.
  std::expected<void, WireError> send_to_group(std::size_t g, SequenceNumber sn, const SharedBytes& stored,
                                               Datagrams& out, RuntimeTime now);
  // Sends the group's held datagram with a heartbeat naming its last sample.
  std::expected<bool, WireError> flush_group(reader_groups::ReaderGroup& group, Datagrams& out,
                                             bool members_valid = true);
  // A heartbeat to every reader of the group; with answer_wanted each member
  // that acknowledges owes an answer, and the group waits for them.
  std::expected<void, WireError> append_group_heartbeat(MessageBuilder& builder, reader_groups::ReaderGroup& group,
                                                        SequenceNumber first, SequenceNumber last, bool answer_wanted,
                                                        Datagrams& out, bool members_valid = true);
  // Adds a heartbeat to datagram out[carrier], or, when it does not fit, a
  // datagram of its own right after it; append builds it.
  template <typename Append>
  std::expected<void, WireError> heartbeat_after(Datagrams& out, std::size_t carrier, std::uint64_t mtu,
                                                 Append append);
  // One reader's part of a tick: its introduction while the history is
  // empty, then its repairs, held samples and due heartbeat; whether a
  // heartbeat announced the history to it.
  std::expected<bool, WireError> tick_reader(std::size_t i, RuntimeTime now, bool heartbeats_due, Datagrams& out);
  struct ReaderTurn {
    bool announced = false;            // a heartbeat went out with what it was sent
    bool scheduled_heartbeat = false;  // that heartbeat was the periodic one
  };
  std::expected<ReaderTurn, WireError> repair_and_announce(std::size_t i, RuntimeTime now, bool heartbeat_due,
                                                           bool requests, Datagrams& out);
  ReaderProxy* find_reader(const Guid& guid);
  LocatorList targets_for(std::size_t proxy_index);
  // The datagram size and fragment size used towards one reader.
  writer_datagrams::WriterIdentity identity_for(const ReaderProxy& proxy) const;
  void size_datagrams_for(ReaderProxy& proxy) const;
  // Fills in what the writer keeps for a new proxy: its datagram size, and
  // where it listens as an address of its own.
  void take_in(ReaderProxy& proxy) const;
  // A heartbeat to proxy announcing first..last (last: the history's highest
  // when none). Unless answer_wanted is false it goes without the final flag,
  // so the reader acknowledges, and the proxy owes an acknowledgement.
  std::expected<void, WireError> append_heartbeat(MessageBuilder& builder, ReaderProxy& proxy, SequenceNumber first,
                                                  Datagrams& out, const LocatorList& targets,
                                                  std::optional<SequenceNumber> last = std::nullopt,
                                                  bool answer_wanted = true);
  // The HEARTBEAT submessage itself, counted, to reader_id (00 00 00 00 for
  // a group).
  std::expected<void, WireError> append_heartbeat_submessage(MessageBuilder& builder, wire_types::EntityId reader_id,
                                                             SequenceNumber first, SequenceNumber last,
                                                             bool answer_wanted, Datagrams& out,
                                                             const LocatorList& targets);
  // Adds the sample to held's datagram (a reader's or a group's), starting
  // one at targets when none is held and flushing a full one first; false
  // when the sample fits no datagram with a heartbeat beside it.
  template <typename Held, typename Flush>
  std::expected<bool, WireError> add_to_held(Held& held, const writer_datagrams::WriterIdentity& identity,
                                             const LocatorList& targets, SequenceNumber sn, const SharedBytes& stored,
                                             wire_types::EntityId reader_id, bool as_xcdr1, RuntimeTime now,
                                             Flush flush);
  writer_flow_window::FlowWindow flow_window() const;
  // Reports what the history keeps for silent readers to the shared budget
  // and gives up what silent readers past a retention bound have not
  // acknowledged and the history would not keep without them (the newest
  // kept_regardless() samples stay theirs to repair), telling each by a GAP
  // in out. Without a silent reader it only looks at the proxies once.
  std::expected<void, WireError> give_up_on_silent_readers(Datagrams& out);
  // Counts the samples the history holds that the reader has not
  // acknowledged, up to up_to, as given up and moves its acknowledgement
  // past up_to; returns the first number given up.
  SequenceNumber give_up_unacknowledged(ReaderProxy& proxy, SequenceNumber up_to);
  SequenceNumber first_unacknowledged(const ReaderProxy& proxy) const;
  // Flow control: the sample stored for proxy i joins its held datagram,
  // flushing a full one to out.
  std::expected<void, WireError> hold(std::size_t i, SequenceNumber sn, const SharedBytes& stored, Datagrams& out);
  // Sends the held datagram with a heartbeat naming its last sample.
  std::expected<bool, WireError> flush_held(ReaderProxy& proxy, Datagrams& out);
  // Whether the reader is owed periodic heartbeats: it is reliable and has
  // not shown that it knows the writer (a reader matched after the history,
  // with nothing to acknowledge, must still show it) or the history
  // holds a sample it has not acknowledged, or it has not acknowledged past
  // what was given up for it. One that acknowledged everything
  // (or a best-effort one, which never does) gets none until a write or a
  // new proxy gives it something to acknowledge.
  bool heartbeat_owed(const ReaderProxy& proxy) const;
  // Whether an unanswered introduction is due again: a period after the
  // reader's last heartbeat, backing off like periodic ones.
  bool introduction_due(const ReaderProxy& proxy, RuntimeTime now) const;
  bool heartbeat_backed_off(const ReaderProxy& proxy, RuntimeTime now) const;

  HistoryCache history_;
  std::vector<ReaderProxy> reader_proxies_;
  std::chrono::nanoseconds heartbeat_period_;
  std::chrono::nanoseconds tick_period_;
  std::optional<RuntimeTime> last_heartbeat_;
  writer_datagrams::WriterIdentity identity_;  // guid, vendor id, mtu, fragment size
  SequenceNumber last_sn_ = 0;
  std::uint32_t heartbeat_count_ = 0;  // wraps
  std::uint64_t window_bytes_ = 0;
  std::chrono::nanoseconds silent_reader_bound_;
  std::uint32_t unanswered_before_backoff_;
  std::uint64_t silent_reader_retention_bytes_;
  silent_reader_budget::SilentReaderShare silent_reader_share_;
  std::uint64_t samples_given_up_ = 0;
  std::uint64_t samples_given_up_for_returned_ = 0;
  // Reliable readers lost, oldest first: what each had acknowledged then and
  // the samples given up for it.
  struct LostReader {
    Guid guid;
    SequenceNumber acked_sn = 0;
    std::uint64_t given_up = 0;
  };
  std::vector<LostReader> lost_readers_;
  bool repairs_ask_for_answer_ = false;
  bool fragments_unsent_ = false;
  // Whether the last write followed the one before it closely (a stream).
  bool followed_closely_ = false;
  // Per reader, during one write: whether its sample was held, and the
  // index in the result of the last datagram sent to it, if any was.
  std::vector<bool> held_;
  std::vector<std::optional<std::size_t>> last_datagram_of_;
  std::function<std::uint64_t(std::span<const wire_types::Locator>)> route_datagram_size_;
  // The groups of readers that new samples reach together, rebuilt when the
  // proxies change; per proxy, its group.
  std::vector<reader_groups::ReaderGroup> groups_;
  std::vector<std::optional<std::size_t>> group_of_;
  bool groups_stale_ = true;
  // Per proxy, during one write: whether its group carried the sample; per
  // group, the index in the result of the datagram that carried it.
  std::vector<bool> shared_;
  std::vector<std::optional<std::size_t>> group_datagram_;
  // What all readers' repairs together may take (see writer_repairs.hpp).
  repair_allowance::WriterRepairBudget repair_budget_;
};

}  // namespace trellic_rtps::reliable_writer
