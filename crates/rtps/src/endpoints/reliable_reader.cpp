#include "trellic/rtps/endpoints/reliable_reader.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "trellic/foundation/checked.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/fatal.hpp"
#include "endpoints/set_bitmap.hpp"
#include "trellic/rtps/endpoints/refused_samples.hpp"

namespace trellic_rtps::reliable_reader {

namespace checked = trellic_foundation::checked;
using history_cache::CacheChange;
using history_cache::HistoryKind;
using submessages::AckNackSubmessage;
using submessages::DataFragSubmessage;
using submessages::DataSubmessage;
using submessages::GapSubmessage;
using submessages::HeartbeatSubmessage;
using submessages::NackFragSubmessage;
using submessages::SequenceNumberSet;

namespace {

constexpr SequenceNumber kMaxSn = std::numeric_limits<SequenceNumber>::max();
// The missing numbers an ACKNACK asks for, up to limit: not those under
// assembly, whose missing fragments a NACK_FRAG asks for (a writer answers an
// ACKNACK with the whole sample).
std::vector<SequenceNumber> requested_changes(const WriterProxyState& state, std::size_t limit) {
  std::vector<SequenceNumber> missing = state.proxy.missing_changes(limit);
  if (state.assembler.has_incomplete()) {
    std::erase_if(missing, [&](SequenceNumber sn) { return state.assembler.buffer(sn) != nullptr; });
  }
  return missing;
}

// Whether something the last requests asked for is still missing.
bool awaits_repairs(const WriterProxyState& state) {
  const WriterProxy& proxy = state.proxy;
  for (const SequenceNumber sn : state.requested_sns) {
    if (sn > state.delivered_up_to && sn >= proxy.first_available_sn && !proxy.accounted_for(sn)) return true;
  }
  for (const auto& [sn, set] : state.requested_fragments) {
    const auto* buffer = state.assembler.buffer(sn);
    if (buffer == nullptr) continue;
    for (std::uint32_t k = 0; k < set.num_bits && k / 32 < set.bitmap.size(); ++k) {
      if ((set.bitmap[k / 32] >> (31 - k % 32) & 1) != 0 && !buffer->has(set.bitmap_base + k)) return true;
    }
  }
  return false;
}

DeliveredSample delivered(const CacheChange& change, const Guid& writer) {
  refused_samples::note_delivered(writer, change.sn);
  return {change.payload, writer, change.sn, change.kind, change.key_hash};
}

void mark_received(WriterProxy& proxy, SequenceNumber sn) {
  if (sn >= proxy.first_available_sn) proxy.received.insert(sn);
}

// Marks below the cursor are moot: it never comes back to them.
void mark_irrelevant(WriterProxyState& state, SequenceNumber first, SequenceNumber last) {
  const SequenceNumber past_cursor = state.delivered_up_to == kMaxSn ? kMaxSn : state.delivered_up_to + 1;
  WriterProxy& proxy = state.proxy;
  proxy.irrelevant.insert_range(std::max({first, proxy.first_available_sn, past_cursor}), last);
  proxy.irrelevant.keep_lowest_runs(writer_proxy::kMaxIrrelevantRuns);
}

// Drops every cached change numbered up to sn (the caller knows there is at
// most the one) and its octets from the reorder count.
void forget_cached(WriterProxyState& state, SequenceNumber sn) {
  if (const CacheChange* change = state.reorder.get(sn)) state.reorder_bytes -= change->payload.size();
  state.reorder.remove_up_to(sn);
}

// Notes the first contact with the writer (see expected_from) and the highest
// number it has sent or announced; only for what came from an address that
// speaks for it.
void note_contact(WriterProxyState& state, SequenceNumber first_meant, SequenceNumber highest) {
  if (!state.expected_from) state.expected_from = first_meant;
  state.highest_seen = std::max(state.highest_seen, highest);
}

// The highest number a GAP declares irrelevant; below start when it declares none.
SequenceNumber highest_declared(const GapSubmessage& gap) {
  const auto listed = gap.gap_list.set_sequence_numbers();
  if (!listed.empty()) return listed.back();
  return gap.gap_start < gap.gap_list.bitmap_base ? gap.gap_list.bitmap_base - 1 : gap.gap_start - 1;
}

// Everything from the first available number up to the cursor is accounted
// for: one received run, and no irrelevant marks.
void settle_below_cursor(WriterProxyState& state) {
  WriterProxy& proxy = state.proxy;
  const SequenceNumber cursor = state.delivered_up_to;
  if (cursor < proxy.first_available_sn) return;
  proxy.received.insert_range(proxy.first_available_sn, cursor);
  if (cursor < kMaxSn) proxy.irrelevant.erase_below(cursor + 1);
}

}  // namespace

ReliableReader::ReliableReader(ReliableReaderConfig config)
    : heartbeat_response_delay_(config.heartbeat_response_delay),
      guid_(config.guid),
      reorder_capacity_(config.reorder_capacity),
      reorder_bytes_max_(config.reorder_bytes_max),
      assembler_bytes_total_(config.assembler_bytes_total),
      reliable_(config.reliable),
      counts_losses_(config.counts_losses),
      resumes_returning_writers_(config.resumes_returning_writers),
      preemptive_acknacks_(config.preemptive_acknacks),
      assembler_caps_(config.assembler_caps),
      vendor_id_(config.vendor_id) {
  if (assembler_caps_.max_pending_sns == 0) {
    trellic_foundation::fatal(
        "assembler_caps.max_pending_sns must be > 0; use a Best-Effort reader or increase the cap to actually "
        "accept fragmented samples");
  }
  writers_.reserve(config.writer_proxies.size());
  for (auto& proxy : config.writer_proxies) writers_.push_back(new_state(std::move(proxy), std::nullopt));
}

WriterProxyState ReliableReader::new_state(WriterProxy proxy, std::optional<RuntimeTime> ack_pending_since) const {
  // Where acknowledgements go is an address of the writer's too.
  proxy.announced_sources.announce(proxy.unicast_locators);
  return WriterProxyState{
      .reorder = HistoryCache(HistoryKind::keep_all(), reorder_capacity_),
      .proxy = std::move(proxy),
      .ack_pending_since = ack_pending_since,
      .assembler = FragmentAssembler(assembler_caps_),
      .delivered_up_to = 0,
  };
}

void ReliableReader::add_writer_proxy(WriterProxy proxy) {
  const Guid guid = proxy.guid;
  WriterProxyState state = new_state(std::move(proxy), RuntimeTime{});
  for (auto& existing : writers_) {
    if (existing.proxy.guid == guid) {
      // Whatever the old state delivered or counted as lost is not counted again.
      state.counted_through_before_restart = std::max(
          {existing.counted_through_before_restart, existing.delivered_up_to, existing.highest_counted});
      existing = std::move(state);
      return;
    }
  }
  if (const auto left_at = departed_writers_.take(guid, latest_now_)) {
    resume_from(state, *left_at);
    // Back under its old GUID: the same writer going on, or a new life of it.
    state.renewal_pending = true;
  }
  writers_.push_back(std::move(state));
}

void ReliableReader::note_participant_renewed(const GuidPrefix& participant) {
  for (auto& state : writers_) {
    if (state.proxy.guid.prefix == participant) state.renewal_pending = true;
  }
}

void ReliableReader::note_left(const Guid& writer) {
  if (WriterProxyState* state = find_writer(writer.prefix, writer.entity_id)) state->left_by_its_word = true;
}

void ReliableReader::note_left(const GuidPrefix& participant) {
  for (auto& state : writers_) {
    if (state.proxy.guid.prefix == participant) state.left_by_its_word = true;
  }
}

void ReliableReader::start_new_life(WriterProxyState& state, SequenceNumber first_offered,
                                    std::vector<DeliveredSample>& released) const {
  release_with_writer(state, released);
  WriterProxy proxy;
  proxy.unicast_locators = std::move(state.proxy.unicast_locators);
  proxy.multicast_locators = std::move(state.proxy.multicast_locators);
  proxy.guid = state.proxy.guid;
  proxy.reliable = state.proxy.reliable;
  proxy.announced_sources = std::move(state.proxy.announced_sources);
  state = new_state(std::move(proxy), latest_now_);
  state.expected_from = first_offered;
}

void ReliableReader::settle_renewal(WriterProxyState& state, SequenceNumber sn,
                                    std::vector<DeliveredSample>& released) const {
  if (!state.renewal_pending) return;
  state.renewal_pending = false;
  // Only what the writer's own traffic showed: a stranger's samples next in
  // line move the cursor too.
  if (sn <= std::min(state.delivered_up_to, state.highest_seen)) start_new_life(state, sn, released);
}

void ReliableReader::resume_from(WriterProxyState& state, departed_writers::LeftAt left_at) {
  WriterProxy& proxy = state.proxy;
  proxy.first_available_sn =
      std::max(proxy.first_available_sn, checked::saturating_add<SequenceNumber>(left_at.delivered, 1));
  state.heartbeat_count = left_at.heartbeat_count;
  state.delivered_up_to = proxy.first_available_sn - 1;
  state.highest_seen = state.delivered_up_to;
  state.counted_through_before_restart = state.delivered_up_to;
  // What the writer sent while it was unknown here is owed, and lost if never repaired.
  state.expected_from = proxy.first_available_sn;
}

bool ReliableReader::refresh_writer_proxy(const Guid& writer, std::vector<wire_types::Locator> unicast_locators,
                                          const announced_sources::AnnouncedSources& sources) {
  WriterProxyState* state = find_writer(writer.prefix, writer.entity_id);
  if (state == nullptr) return false;
  state->proxy.announced_sources = sources;
  state->proxy.announced_sources.announce(unicast_locators);
  state->proxy.unicast_locators = std::move(unicast_locators);
  return true;
}

bool ReliableReader::has_writer(const Guid& writer) const {
  return std::any_of(writers_.begin(), writers_.end(),
                     [&](const WriterProxyState& s) { return s.proxy.guid == writer; });
}

WriterProxyState* ReliableReader::find_writer(const GuidPrefix& source, const EntityId& writer_id) {
  const Guid guid{source, writer_id};
  for (auto& state : writers_) {
    if (state.proxy.guid == guid) return &state;
  }
  return nullptr;
}

void ReliableReader::accept(WriterProxyState& state, CacheChange change, std::vector<DeliveredSample>& released) {
  const SequenceNumber sn = change.sn;
  if (sn == state.delivered_up_to + 1 && take_release_room(change.payload.size())) {
    // Next in line: released without a cache slot, so a reorder cache full of
    // later samples can never block the one that unblocks it.
    mark_received(state.proxy, sn);
    released.push_back(delivered(change, state.proxy.guid));
    state.delivered_up_to = sn;
    collect_in_order_for(state, released);
    return;
  }
  // A sample the full cache refuses stays missing, so the writer repairs it
  // once the cache has drained.
  const std::uint64_t size = change.payload.size();
  if (size > reorder_bytes_max_ - std::min(reorder_bytes_max_, state.reorder_bytes)) return;
  if (!state.reorder.insert(std::move(change))) return;
  state.reorder_bytes += size;
  mark_received(state.proxy, sn);
  collect_in_order_for(state, released);
}

bool ReliableReader::take_release_room(std::uint64_t bytes) {
  if (!accepting_ || release_room_samples_ == 0 || release_room_bytes_ == 0) return false;
  --release_room_samples_;
  release_room_bytes_ -= std::min(release_room_bytes_, bytes);
  return true;
}

void ReliableReader::set_release_room(std::size_t samples, std::uint64_t bytes) {
  release_room_samples_ = samples;
  release_room_bytes_ = bytes;
}

void ReliableReader::release_held(std::vector<DeliveredSample>& released) {
  for (auto& state : writers_) {
    if (!delivers_best_effort(state)) collect_in_order_for(state, released);
  }
}

void ReliableReader::collect_in_order_for(WriterProxyState& state, std::vector<DeliveredSample>& released) {
  const WriterProxy& proxy = state.proxy;
  // Every cached number lies above the cursor; skips never jump past one.
  while (state.delivered_up_to < kMaxSn) {
    const SequenceNumber next = state.delivered_up_to + 1;
    if (const CacheChange* change = state.reorder.get(next)) {
      // No room in the consumer's channel: the sample waits here, stored and
      // not acknowledged (build_acknack_datagram), until there is.
      if (!take_release_room(change->payload.size())) break;
      released.push_back(delivered(*change, proxy.guid));
      state.delivered_up_to = next;
      forget_cached(state, next);
      continue;
    }
    const auto lowest_cached = state.reorder.min_sn();
    const SequenceNumber skip_limit = lowest_cached ? *lowest_cached - 1 : kMaxSn;
    if (next < proxy.first_available_sn) {
      state.delivered_up_to = std::min(proxy.first_available_sn - 1, skip_limit);
      continue;
    }
    if (proxy.accounted_for(next) && next <= proxy.last_available_sn) {
      const auto unaccounted = proxy.first_unaccounted_from(next);
      const SequenceNumber run_end = unaccounted ? *unaccounted - 1 : kMaxSn;
      state.delivered_up_to = std::min({run_end, proxy.last_available_sn, skip_limit});
      continue;
    }
    break;
  }
  settle_below_cursor(state);
}

void ReliableReader::accept_best_effort(WriterProxyState& state, CacheChange change,
                                        std::vector<DeliveredSample>& released, bool admitted) const {
  const SequenceNumber sn = change.sn;
  const SequenceNumber next = checked::saturating_add<SequenceNumber>(state.delivered_up_to, 1);
  // Delivered out of line before (from elsewhere): not again.
  const bool delivered_before = state.proxy.received.contains(sn);
  if (!admitted) {
    if (delivered_before) return;
    // Anyone can send a sample in the writer's name. Taking one from a
    // stranger as the cursor's new place would drop the writer's own samples
    // behind it as late, and count the numbers it passed as lost. So one that
    // is not next in line is delivered out of line and the cursor stays. It
    // is delivered all the same, since a writer on several interfaces may
    // send from another (its copy from its own address is then dropped as
    // received, and passed by the cursor as such). Marked while the received
    // set has room; past that it waits for the writer's own copy.
    if (sn != next) {
      if (state.proxy.received.run_count() > reorder_capacity_) return;
      mark_received(state.proxy, sn);
      released.push_back(delivered(change, state.proxy.guid));
      return;
    }
  }
  // Nothing is repaired for a best-effort writer: what the cursor passes
  // without having received it is gone. A late sample below the cursor is
  // dropped on arrival, so each number is counted once.
  count_skipped(state, next, sn - 1, metrics::counters().skipped_best_effort);
  // What waited for a repair (while the writer was still taken for reliable)
  // goes first, in order.
  while (const auto lowest = state.reorder.min_sn()) {
    if (*lowest >= sn) break;
    released.push_back(delivered(*state.reorder.get(*lowest), state.proxy.guid));
    forget_cached(state, *lowest);
  }
  forget_cached(state, sn);
  state.delivered_up_to = sn;
  // Older samples under assembly can no longer be delivered.
  state.assembler.discard_range(std::numeric_limits<SequenceNumber>::min(), sn);
  if (!delivered_before) released.push_back(delivered(change, state.proxy.guid));
  settle_below_cursor(state);
}

void ReliableReader::give_up(WriterProxyState& state, SequenceNumber sn, const std::shared_ptr<Counter>& reason,
                             std::vector<DeliveredSample>& released, RuntimeTime now) {
  state.assembler.discard(sn);
  if (sn <= state.delivered_up_to || state.proxy.accounted_for(sn)) return;
  count_skipped(state, sn, sn, reason);
  mark_irrelevant(state, sn, sn);
  // The acknowledgement that lets the writer move on leaves with the next tick.
  if (!state.ack_pending_since) state.ack_pending_since = now;
  collect_in_order_for(state, released);
}

void ReliableReader::count_skipped(WriterProxyState& state, SequenceNumber first, SequenceNumber last,
                                   const std::shared_ptr<Counter>& reason) const {
  if (!counts_losses_ || !state.expected_from) return;
  const SequenceNumber settled = std::max(state.delivered_up_to, state.counted_through_before_restart);
  if (settled == kMaxSn) return;
  first = std::max({first, settled + 1, state.proxy.first_available_sn, *state.expected_from});
  if (first > last) return;
  // Counted here, so not again as refused before the writer was known.
  refused_samples::note_counted_lost(state.proxy.guid, first, last);
  if (const std::uint64_t lost = state.proxy.unaccounted_within(first, last); lost > 0) {
    reason->add(lost);
    state.highest_counted = std::max(state.highest_counted, last);
  }
}

void ReliableReader::release_with_writer(WriterProxyState& state, std::vector<DeliveredSample>& released) const {
  // Only what came from addresses that speak for the writer: numbers claimed
  // by a stranger may be a forger's.
  const SequenceNumber shown = state.highest_seen;
  if (counts_losses_) {
    count_skipped(state, std::numeric_limits<SequenceNumber>::min(), shown, metrics::counters().lost_with_writer);
  }
  release_cached_through(state, shown, released);
}

void ReliableReader::release_cached_through(WriterProxyState& state, SequenceNumber through,
                                            std::vector<DeliveredSample>& released) {
  // The holes are skipped now, so what waits behind them goes in order, as
  // after a GAP. Cached numbers all lie above the cursor.
  while (const auto lowest = state.reorder.min_sn()) {
    if (*lowest <= through) released.push_back(delivered(*state.reorder.get(*lowest), state.proxy.guid));
    forget_cached(state, *lowest);
  }
}

bool ReliableReader::skip_is_plausible(const Sender& sender, const EntityId& writer_id,
                                       SequenceNumber highest_claimed, RuntimeTime now) {
  WriterProxyState* state = find_writer(sender.prefix, writer_id);
  // Before the first contact anything goes: a writer met late may be far along.
  if (state == nullptr || !state->expected_from) return true;
  const bool speaks_for_writer = state->proxy.announced_sources.would_admit(sender.address);
  const SequenceNumber limit = checked::saturating_add<SequenceNumber>(state->highest_seen, kFarSkip);
  if (highest_claimed <= limit) {
    // A stranger's traffic shows nothing about the writer, so it does not
    // restart the wait either.
    if (speaks_for_writer) {
      state->far_refused_since.reset();
      state->far_refused = 0;
    }
    return true;
  }
  // A stranger is never followed: it could chain its claims ever further.
  if (!speaks_for_writer) return false;
  if (!state->far_refused_since) state->far_refused_since = now;
  if (runtime_clock::elapsed_since(now, *state->far_refused_since) < kFarAheadPatience) {
    ++state->far_refused;
    return false;
  }
  follow_far_writer(*state, highest_claimed);
  return true;
}

void ReliableReader::follow_far_writer(WriterProxyState& state, SequenceNumber highest_claimed) const {
  state.far_refused_since.reset();
  // The writer was genuine: what was refused of it meanwhile was no forgery.
  if (state.far_refused > 0) metrics::counters().refused_then_followed->add(state.far_refused);
  state.far_refused = 0;
  // Nothing is ever repaired for a best-effort writer: what it sent while the
  // reader was not listening is gone. Declared irrelevant once counted, the
  // range is not counted again when the cursor passes it.
  if (delivers_best_effort(state)) {
    const SequenceNumber heard = std::max(state.highest_seen, state.delivered_up_to);
    if (heard < highest_claimed - 1) {
      count_skipped(state, heard + 1, highest_claimed - 1, metrics::counters().skipped_far_ahead);
      mark_irrelevant(state, heard + 1, highest_claimed - 1);
    }
  }
  state.highest_seen = highest_claimed;
}

bool ReliableReader::skip_is_plausible(const Sender& sender, const HeartbeatSubmessage& heartbeat,
                                       RuntimeTime now) {
  if (heartbeat.liveliness_flag) return true;
  const SequenceNumber below_first = heartbeat.first_sn == std::numeric_limits<SequenceNumber>::min()
                                         ? heartbeat.first_sn
                                         : heartbeat.first_sn - 1;
  return skip_is_plausible(sender, heartbeat.writer_id, std::max(below_first, heartbeat.last_sn), now);
}

bool ReliableReader::skip_is_plausible(const Sender& sender, const GapSubmessage& gap, RuntimeTime now) {
  return skip_is_plausible(sender, gap.writer_id, highest_declared(gap), now);
}

bool ReliableReader::skip_is_plausible(const Sender& sender, const DataSubmessage& data, RuntimeTime now) {
  return skip_is_plausible(sender, data.writer_id, data.writer_sn, now);
}

bool ReliableReader::skip_is_plausible(const Sender& sender, const DataFragSubmessage& frag, RuntimeTime now) {
  return skip_is_plausible(sender, frag.writer_id, frag.writer_sn, now);
}

void ReliableReader::watch_silent_writer(WriterProxyState& state, RuntimeTime now) const {
  if (state.heartbeat_seen || state.best_effort_until_heartbeat || state.reorder.len() < reorder_capacity_) {
    state.full_without_heartbeat_since.reset();
    return;
  }
  if (!state.full_without_heartbeat_since) state.full_without_heartbeat_since = now;
  if (now - *state.full_without_heartbeat_since >= kSilentWriterPatience) state.best_effort_until_heartbeat = true;
}

void ReliableReader::watch_stalled_delivery(WriterProxyState& state, RuntimeTime now) const {
  if (!state.checkpoint_at || runtime_clock::elapsed_since(now, *state.checkpoint_at) >= kStalledSampleAge) {
    state.shown_a_while_ago = state.shown_at_checkpoint;
    state.shown_at_checkpoint = state.highest_seen;
    state.checkpoint_at = now;
  }
  const SequenceNumber next = checked::saturating_add<SequenceNumber>(state.delivered_up_to, 1);
  const bool waits = accepting_ && !delivers_best_effort(state) && state.expected_from &&
                     next <= state.highest_seen && !state.proxy.accounted_for(next);
  if (!waits) {
    state.stalled_since.reset();
    return;
  }
  if (!state.stalled_since || state.stalled_at != next) {
    state.stalled_since = now;
    state.stalled_at = next;
  }
}

void ReliableReader::count_stalled_on_leaving(RuntimeTime now, std::vector<DeliveredSample>& released) {
  for (auto& state : writers_) {
    watch_stalled_delivery(state, now);
    if (!state.stalled_since || runtime_clock::elapsed_since(now, *state.stalled_since) < kStalledSampleAge) continue;
    count_skipped(state, state.stalled_at, state.shown_a_while_ago, metrics::counters().never_received);
    release_cached_through(state, state.shown_a_while_ago, released);
    state.stalled_since.reset();
  }
}

std::uint64_t ReliableReader::assembler_room() const {
  std::uint64_t held = 0;
  for (const auto& state : writers_) held += state.assembler.buffered_bytes();
  return held >= assembler_bytes_total_ ? 0 : assembler_bytes_total_ - held;
}

void ReliableReader::make_way(std::uint64_t growth, RuntimeTime now, const WriterProxyState& taker,
                              SequenceNumber sn) {
  struct Stalled {
    FragmentAssembler* assembler;
    SequenceNumber sn;
    RuntimeTime since;
    std::uint64_t bytes;
  };
  std::vector<Stalled> stalled;
  std::uint64_t freeable = 0;
  for (auto& state : writers_) {
    for (const SequenceNumber pending : state.assembler.incomplete_sns()) {
      if (&state == &taker && pending == sn) continue;
      const auto* buffer = state.assembler.buffer(pending);
      if (runtime_clock::elapsed_since(now, buffer->last_progress()) < kStalledSampleAge) continue;
      stalled.push_back({&state.assembler, pending, buffer->last_progress(), buffer->held_bytes()});
      freeable += buffer->held_bytes();
    }
  }
  std::uint64_t room = assembler_room();
  if (checked::saturating_add(room, freeable) < growth) return;  // the fragment is refused either way
  std::sort(stalled.begin(), stalled.end(), [](const Stalled& a, const Stalled& b) { return a.since < b.since; });
  for (const Stalled& sample : stalled) {
    if (room >= growth) break;
    sample.assembler->discard(sample.sn);
    room += sample.bytes;
  }
}

void ReliableReader::set_accepting(bool accepting, RuntimeTime now) {
  if (accepting && !accepting_) {
    const RuntimeTime due =
        now.time_since_epoch() > heartbeat_response_delay_ ? now - heartbeat_response_delay_ : RuntimeTime{};
    for (auto& state : writers_) {
      state.ack_pending_since = due;
      // What was not taken meanwhile is asked for now: the wait starts anew.
      state.stalled_since.reset();
    }
  }
  accepting_ = accepting;
}

std::vector<DeliveredSample> ReliableReader::handle_data(const Sender& sender, const DataSubmessage& data) {
  std::vector<DeliveredSample> released;
  handle_data(sender, data, released);
  return released;
}

std::vector<DeliveredSample> ReliableReader::handle_data_frag(const Sender& sender, const DataFragSubmessage& frag,
                                                              RuntimeTime now) {
  std::vector<DeliveredSample> released;
  handle_data_frag(sender, frag, now, released);
  return released;
}

std::vector<DeliveredSample> ReliableReader::handle_heartbeat(const Sender& sender,
                                                              const HeartbeatSubmessage& heartbeat, RuntimeTime now) {
  std::vector<DeliveredSample> released;
  handle_heartbeat(sender, heartbeat, now, released);
  return released;
}

std::vector<DeliveredSample> ReliableReader::handle_gap(const Sender& sender, const GapSubmessage& gap) {
  std::vector<DeliveredSample> released;
  handle_gap(sender, gap, released);
  return released;
}

void ReliableReader::handle_data(const Sender& sender, const DataSubmessage& data,
                                 std::vector<DeliveredSample>& released) {
  WriterProxyState* state = find_writer(sender.prefix, data.writer_id);
  if (state == nullptr) return;
  const SequenceNumber sn = data.writer_sn;
  // A stranger's sample is taken, not refused: judged, not counted.
  const bool admitted = participant_sources::admitted(state->proxy.announced_sources.judge(sender.address));
  if (admitted) {
    settle_renewal(*state, sn, released);
    note_contact(*state, sn, sn);
  }
  if (sn <= state->delivered_up_to || !accepting_) return;
  const auto lifecycle = sample_lifecycle::lifecycle_of(data.inline_qos, data.key_flag);
  CacheChange change{data.payload, sn, lifecycle.kind, lifecycle.key_hash};
  if (delivers_best_effort(*state)) {
    accept_best_effort(*state, std::move(change), released, admitted);
    return;
  }
  // A stranger's sample is stored like any other: the cursor passes only
  // numbers received or declared by the writer's own traffic.
  if (state->proxy.accounted_for(sn)) return;
  accept(*state, std::move(change), released);
}

void ReliableReader::handle_data_frag(const Sender& sender, const DataFragSubmessage& frag, RuntimeTime now,
                                      std::vector<DeliveredSample>& released) {
  WriterProxyState* state = find_writer(sender.prefix, frag.writer_id);
  if (state == nullptr) return;
  const SequenceNumber sn = frag.writer_sn;
  // A stranger's sample is taken, not refused: judged, not counted.
  const bool admitted = participant_sources::admitted(state->proxy.announced_sources.judge(sender.address));
  latest_now_ = std::max(latest_now_, now);
  if (admitted) {
    settle_renewal(*state, sn, released);
    note_contact(*state, sn, sn);
  }
  if (sn <= state->delivered_up_to || !accepting_) return;
  const bool best_effort = delivers_best_effort(*state);
  if (!best_effort && state->proxy.accounted_for(sn)) return;
  const auto& counters = metrics::counters();
  const auto abandon = [&](const std::shared_ptr<Counter>& reason) {
    // A stranger's fragment gives nothing up: its sizes may be made up.
    if (!admitted) return;
    if (!best_effort) {
      give_up(*state, sn, reason, released, now);
    } else if (!state->proxy.accounted_for(sn)) {
      // Nothing is repaired for a best-effort writer: counted at the first
      // fragment that arrives, and marked so that neither a later fragment
      // nor the cursor passing it counts it again.
      count_skipped(*state, sn, sn, reason);
      mark_irrelevant(*state, sn, sn);
    }
  };
  // A sample that can never be taken is given up at its first fragment, so
  // that the writer, acknowledged, moves on instead of repairing it forever.
  if (frag.fragment_size != 0 && state->assembler.buffer(sn) == nullptr &&
      fragment_assembler::FragmentBuffer::footprint(frag.sample_size, frag.fragment_size) >
          std::min(assembler_caps_.max_buffered_bytes, assembler_bytes_total_) &&
      frag.sample_size <= assembler_caps_.max_sample_bytes) {
    abandon(counters.reassembly_budget);
    return;
  }
  const std::uint64_t growth = state->assembler.growth_for(frag);
  if (growth > assembler_room()) make_way(growth, now, *state, sn);
  const std::uint64_t refusals = state->assembler.dropped();
  auto sample = state->assembler.insert(frag, assembler_room(), now);
  if (state->assembler.dropped() != refusals &&
      state->assembler.last_drop() == fragment_assembler::DropReason::SampleTooLarge) {
    abandon(counters.sample_too_large);
    return;
  }
  if (sample) {
    CacheChange change{SharedBytes(std::move(sample->bytes)), sn, sample->lifecycle.kind,
                       sample->lifecycle.key_hash};
    if (best_effort) {
      accept_best_effort(*state, std::move(change), released, admitted);
    } else {
      accept(*state, std::move(change), released);
    }
  }
  if (admitted && !best_effort && state->assembler.has_incomplete() && !state->ack_pending_since) {
    state->ack_pending_since = now;
  }
}

void ReliableReader::handle_heartbeat(const Sender& sender, const HeartbeatSubmessage& heartbeat, RuntimeTime now,
                                      std::vector<DeliveredSample>& released) {
  if (heartbeat.liveliness_flag) return;
  WriterProxyState* state = find_writer(sender.prefix, heartbeat.writer_id);
  if (state == nullptr || !reliable_ || !state->proxy.reliable) return;
  // A stranger's claims move nothing, so nothing is owed for them either.
  if (!state->proxy.announced_sources.admits(sender.address)) return;
  latest_now_ = std::max(latest_now_, now);
  if (state->renewal_pending) {
    // A writer never announces less than it has sent: one that does, after
    // its participant announced itself anew, numbers from the start again.
    // Not before: a late copy of an earlier HEARTBEAT (another path, a
    // network that reorders) announces less too.
    state->renewal_pending = false;
    // Its counts start over too, even where it wrote as many as before.
    const SequenceNumber shown = std::min(state->delivered_up_to, state->highest_seen);
    const bool went_back = heartbeat.last_sn < shown || heartbeat.count < state->heartbeat_count;
    if (went_back && heartbeat.first_sn <= checked::saturating_add<SequenceNumber>(heartbeat.last_sn, 1)) {
      start_new_life(*state, heartbeat.first_sn, released);
    }
  }
  state->heartbeat_count = std::max(state->heartbeat_count, heartbeat.count);
  // From now on the writer is waited for: it says what it has.
  state->heartbeat_seen = true;
  state->best_effort_until_heartbeat = false;
  WriterProxy& proxy = state->proxy;
  note_contact(*state, checked::saturating_add<SequenceNumber>(heartbeat.last_sn, 1), heartbeat.last_sn);
  if (heartbeat.first_sn > proxy.first_available_sn) {
    // What the writer no longer offers and the reader never got is lost.
    count_skipped(*state, proxy.first_available_sn, heartbeat.first_sn - 1, metrics::counters().skipped_by_heartbeat);
    proxy.first_available_sn = heartbeat.first_sn;
    proxy.received.erase_below(heartbeat.first_sn);
    proxy.irrelevant.erase_below(heartbeat.first_sn);
  }
  proxy.last_available_sn = std::max(proxy.last_available_sn, heartbeat.last_sn);
  const bool owed =
      !proxy.missing_changes(1).empty() || state->assembler.has_incomplete() || !heartbeat.final_flag;
  if (owed && !state->ack_pending_since) state->ack_pending_since = now;
  collect_in_order_for(*state, released);
}

void ReliableReader::handle_gap(const Sender& sender, const GapSubmessage& gap,
                                std::vector<DeliveredSample>& released) {
  WriterProxyState* state = find_writer(sender.prefix, gap.writer_id);
  if (state == nullptr || delivers_best_effort(*state)) return;
  if (!state->proxy.announced_sources.admits(sender.address)) return;
  const SequenceNumber highest = highest_declared(gap);
  note_contact(*state, checked::saturating_add<SequenceNumber>(highest, 1), highest);
  const auto& skipped = metrics::counters().skipped_by_gap;
  const SequenceNumber base = gap.gap_list.bitmap_base;
  if (gap.gap_start < base) {
    count_skipped(*state, gap.gap_start, base - 1, skipped);
    mark_irrelevant(*state, gap.gap_start, base - 1);
    state->assembler.discard_range(gap.gap_start, base - 1);
  }
  for (const SequenceNumber sn : gap.gap_list.set_sequence_numbers()) {
    count_skipped(*state, sn, sn, skipped);
    mark_irrelevant(*state, sn, sn);
    state->assembler.discard(sn);
  }
  collect_in_order_for(*state, released);
}

std::expected<std::vector<OutboundDatagram>, WireError> ReliableReader::tick_outbound(RuntimeTime now) {
  latest_now_ = std::max(latest_now_, now);
  departed_writers_.expire(now);
  std::vector<OutboundDatagram> out;
  for (std::size_t i = 0; i < writers_.size(); ++i) {
    WriterProxyState& state = writers_[i];
    watch_silent_writer(state, now);
    watch_stalled_delivery(state, now);
    schedule_preemptive_acknack(state, now);
    if (delivers_best_effort(state)) state.ack_pending_since.reset();
    if (!state.ack_pending_since) continue;
    const std::chrono::nanoseconds waited = runtime_clock::elapsed_since(now, *state.ack_pending_since);
    if (waited < heartbeat_response_delay_) continue;
    const bool requests = accepting_ && (state.assembler.has_incomplete() || !requested_changes(state, 1).empty());
    if (requests && state.last_request_at &&
        runtime_clock::elapsed_since(now, *state.last_request_at) < kRepairRequestInterval && awaits_repairs(state)) {
      continue;  // still owed: a later tick sends it
    }
    state.ack_pending_since.reset();
    if (requests) state.last_request_at = now;
    // An ACKNACK to a writer not heard from yet takes the form its vendor's
    // writers answer.
    const auto form = awaits_first_contact(state) ? state.preemptive.note_sent(now, state.proxy.vendor_id)
                                                  : preemptive_acknacks::AckNackForm::Ordinary;
    state.requested_fragments.clear();
    const auto targets = std::make_shared<const std::vector<wire_types::Locator>>(state.proxy.unicast_locators);
    // A reader that accepts nothing asks for nothing either.
    for (const SequenceNumber sn : accepting_ ? state.assembler.incomplete_sns() : std::vector<SequenceNumber>{}) {
      auto bytes = build_nackfrag_datagram(i, sn);
      if (!bytes) return std::unexpected(bytes.error());
      out.push_back(OutboundDatagram{std::move(*bytes), targets});
    }
    auto bytes = build_acknack_datagram(i, form);
    if (!bytes) return std::unexpected(bytes.error());
    out.push_back(OutboundDatagram{std::move(*bytes), targets});
  }
  return out;
}

void ReliableReader::schedule_preemptive_acknack(WriterProxyState& state, RuntimeTime now) const {
  if (!awaits_first_contact(state) || state.ack_pending_since || delivers_best_effort(state)) return;
  if (state.preemptive.due(preemptive_acknacks_, now)) state.ack_pending_since = now;
}

std::expected<std::vector<std::uint8_t>, WireError> ReliableReader::build_acknack_datagram(
    std::size_t writer_index, preemptive_acknacks::AckNackForm form) {
  WriterProxyState& writer = writers_[writer_index];
  const WriterProxy& proxy = writer.proxy;
  ++acknack_count_;
  AckNackSubmessage acknack{.reader_id = guid_.entity_id, .writer_id = proxy.guid.entity_id, .count = acknack_count_};
  if (form == preemptive_acknacks::AckNackForm::AcknowledgesNothing) {
    // Base 0, no bits: asks for a HEARTBEAT.
    acknack.reader_sn_state = SequenceNumberSet{0, 0, {}};
    acknack.final_flag = false;
  } else {
    // Samples stored but held at the cursor for want of room are not
    // acknowledged yet: the writer keeps them, and its flow control holds it
    // back meanwhile.
    const SequenceNumber waiting_at_cursor =
        writer.reorder.min_sn() == checked::saturating_add<SequenceNumber>(writer.delivered_up_to, 1)
            ? writer.delivered_up_to + 1
            : kMaxSn;
    const SequenceNumber base = std::min(proxy.acknack_base(), waiting_at_cursor);
    const auto missing = accepting_ ? requested_changes(writer, submessages::RTPS_BITMAP_MAX_BITS)
                                    : std::vector<SequenceNumber>{};
    writer.requested_sns = missing;
    SequenceNumberSet state{base, 0, {}};
    for (const SequenceNumber sn : missing) {
      // Missing numbers from base + 256 on are asked for by later ACKNACKs.
      const auto offset = checked::sub<SequenceNumber>(sn, base);
      if (!offset || *offset >= SequenceNumber{submessages::RTPS_BITMAP_MAX_BITS}) break;
      set_bitmap::mark_ascending(state.num_bits, state.bitmap, static_cast<std::uint32_t>(*offset));
    }
    acknack.reader_sn_state = std::move(state);
    // Numbers under assembly are missing too, though asked for by fragments.
    // With nothing missing the ACKNACK is final once the writer has said what
    // it has, an empty writer (HEARTBEAT 1..0) too: a writer answers a
    // non-final one with a HEARTBEAT, which would be answered again, without
    // end. Before that it asks for the HEARTBEAT.
    acknack.final_flag = (!accepting_ || proxy.missing_changes(1).empty()) &&
                         (proxy.last_available_sn > 0 || writer.heartbeat_seen || !accepting_);
  }
  const auto written = acknack.write_body(true);
  return wrap_to_writer(proxy.guid.prefix, submessages::kIdAckNack, written.flags | submessages::kFlagLittleEndian,
                        written.body);
}

std::expected<std::vector<std::uint8_t>, WireError> ReliableReader::build_nackfrag_datagram(std::size_t writer_index,
                                                                                           SequenceNumber sn) {
  WriterProxyState& state = writers_[writer_index];
  ++nackfrag_count_;
  const NackFragSubmessage nackfrag{
      .reader_id = guid_.entity_id,
      .writer_id = state.proxy.guid.entity_id,
      .writer_sn = sn,
      .fragment_number_state = state.assembler.missing_fragments(sn),
      .count = nackfrag_count_,
  };
  state.requested_fragments.emplace_back(sn, nackfrag.fragment_number_state);
  const auto written = nackfrag.write_body(true);
  return wrap_to_writer(state.proxy.guid.prefix, submessages::kIdNackFrag,
                        written.flags | submessages::kFlagLittleEndian, written.body);
}

std::expected<std::vector<std::uint8_t>, WireError> ReliableReader::wrap_to_writer(
    const GuidPrefix& writer_prefix, std::uint8_t submessage_id, std::uint8_t flags,
    std::span<const std::uint8_t> body) const {
  if (body.size() > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(WireError::malformed("submessage body exceeds u16::MAX"));
  }
  namespace endian = trellic_foundation::endian;
  const bool little = (flags & submessages::kFlagLittleEndian) != 0;
  const auto header = wire_types::RtpsHeader{guid_.prefix, {}, vendor_id_}.to_bytes();
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.reserve(wire_types::kRtpsHeaderSize + 16 + 4 + body.size());
  bytes.insert(bytes.end(), {submessages::kIdInfoDst, submessages::kFlagLittleEndian, 12, 0});
  bytes.insert(bytes.end(), writer_prefix.bytes.begin(), writer_prefix.bytes.end());
  bytes.push_back(submessage_id);
  bytes.push_back(flags);
  endian::append<std::uint16_t>(bytes, static_cast<std::uint16_t>(body.size()), little);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

bool ReliableReader::remove_writer_proxy(const Guid& writer) {
  std::vector<DeliveredSample> released;
  return remove_writer_proxy(writer, released);
}

bool ReliableReader::remove_writer_proxy(const Guid& writer, std::vector<DeliveredSample>& released) {
  const auto leaving =
      std::find_if(writers_.begin(), writers_.end(), [&](const WriterProxyState& s) { return s.proxy.guid == writer; });
  if (leaving == writers_.end()) return false;
  // Whether every number the writer still offered below its first contact
  // was delivered: numbers before it are neither delivered nor counted, and
  // a writer that returns with them is asked for them afresh.
  const bool past_delivered =
      leaving->expected_from &&
      std::max(checked::saturating_add<SequenceNumber>(leaving->delivered_up_to, 1),
               leaving->proxy.first_available_sn) >= *leaving->expected_from;
  release_with_writer(*leaving, released);
  if (counts_losses_) {
    // Late copies of what it delivered or counted are no loss once it is gone.
    refused_samples::note_left(writer, std::max({leaving->delivered_up_to, leaving->highest_seen,
                                                 leaving->highest_counted}));
  }
  if (resumes_returning_writers_ && past_delivered && !leaving->left_by_its_word) {
    // Everything up to what its own traffic showed is now delivered or counted.
    const SequenceNumber left_at = std::max({leaving->delivered_up_to, leaving->highest_seen,
                                             leaving->highest_counted, leaving->counted_through_before_restart});
    departed_writers_.remember(writer, {left_at, leaving->heartbeat_count}, latest_now_);
  } else {
    departed_writers_.forget(writer);
  }
  writers_.erase(leaving);
  return true;
}

}  // namespace trellic_rtps::reliable_reader
