#include "receive/user_reader_run.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <variant>

#include "receive/sample_delivery.hpp"
#include "runtime/datagram_sending.hpp"
#include "trellic/foundation/checked.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/refused_samples.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::wire_types::EntityKind;

// Whether the reader may take the submessage (ReliableReader::skip_is_plausible);
// one it may not is counted under its kind.
bool skip_is_plausible(trellic_rtps::reliable_reader::ReliableReader& reader, const SubmessageContext& context,
                       const ReaderBound& input, RuntimeTime now) {
  const bool plausible =
      std::visit([&](const auto* body) { return reader.skip_is_plausible(context.sender(), *body, now); }, input.body);
  if (plausible) return true;
  const auto& counters = trellic_rtps::metrics::counters();
  if (input.is_heartbeat()) {
    trellic_rtps::metrics::count_once_per_scope(*counters.refused_far_heartbeats);
  } else if (input.is_gap()) {
    trellic_rtps::metrics::count_once_per_scope(*counters.refused_far_gaps);
  } else {
    trellic_rtps::metrics::count_once_per_scope(*counters.refused_far_data);
  }
  return false;
}

// Whether this thread counts samples of writers their reader does not know
// (count_unknown_writers_on_this_thread).
thread_local bool unknown_writers_counted = true;

// The samples of writers their reader did not know, refused in the datagram
// at hand (count_unknown_writer_sample), waiting for note_refused_samples.
struct RefusedSample {
  trellic_rtps::wire_types::Guid writer;
  trellic_rtps::wire_types::SequenceNumber sn;
  RefusedFor refused_for;
};
thread_local std::vector<RefusedSample> refused_unknown;

// Arrays of the delivering thread, reused from one submessage to the next so
// that delivery allocates nothing per sample: what the reader released,
// buffers that consumers handed back, waiting to be refilled, and the room
// of a run's pending samples (lent to one run at a time).
struct DeliveryScratch {
  std::vector<DeliveredSample> released;
  std::vector<UserSample> spares;
  std::vector<UserSample> pending;
};
thread_local DeliveryScratch scratch;
// Handed-back buffers move to the scratch this many at least, and only once
// that many wait: a refill holds the channel's lock, which the consumer
// shares, so a sample that finds the scratch empty gets a new buffer rather
// than a lock of its own.
constexpr std::size_t kSpareRefill = 32;

}  // namespace

UserReaderRun::UserReaderRun(RuntimeCore& runtime, RuntimeTime now, Outbox& outbox)
    : runtime_(runtime), now_(now), outbox_(outbox), samples_(std::move(scratch.pending)) {}

UserReaderRun::~UserReaderRun() {
  finish();
  samples_.clear();
  scratch.pending = std::move(samples_);
}

void UserReaderRun::feed(const EntityId& reader_id, const SubmessageContext& context, const ReaderBound& input,
                         const ReaderSlotRef* slot_ref, bool only_if_matched) {
  if (slot_ && reader_id_ != reader_id) finish();
  if (!slot_) {
    ReaderSlotRef found = slot_ref != nullptr ? *slot_ref : runtime_.reader_slot(reader_id);
    if (!found) {
      if (!only_if_matched) count_unknown_writer_sample(context, input, RefusedFor::kNoReader);
      return;
    }
    auto locked = found->lock();
    if (!locked) return;
    slot_.emplace(std::move(*locked));
    slot_ref_ = std::move(found);
    reader_id_ = reader_id;
  }
  UserReaderSlot& slot = **slot_;
  if (only_if_matched || input.is_data()) {
    const bool known = slot.reader.has_writer({context.source_prefix, input.writer_id});
    if (only_if_matched && !known) return;
    // The reader drops a sample of a writer it does not know: counted here.
    if (!known) count_unknown_writer_sample(context, input, RefusedFor::kItsReader);
  }
  if (!skip_is_plausible(slot.reader, context, input, now_)) return;

  regulate(slot, samples_.size(), pending_bytes_);
  // What came before a heartbeat leaves before the reader reads it: a taker
  // waiting for those samples need not wait for that too.
  if (input.is_heartbeat()) hand_over(slot);
  std::vector<DeliveredSample>& released = scratch.released;
  std::vector<UserSample>& spares = scratch.spares;
  released.clear();
  trellic_rtps::submessage_interpreter::feed(slot.reader, context, input, now_, released);
  const std::size_t before = samples_.size();
  // Buffers the consumers handed back, one per sample, taken several at a
  // time.
  if (released.size() > spares.size()) {
    slot.sample_tx.reuse_into(spares, std::max(kSpareRefill, released.size() - spares.size()), kSpareRefill);
  }
  pending_bytes_ += append_user_samples(released, slot.writer_strengths, spares, samples_);
  released.clear();
  if (samples_.size() > before && !input.is_gap()) {
    slot.last_sample = now_;
    if (!slot.writer_alive) {
      slot.writer_alive = true;
      trellic_foundation::checked::saturating_increment(slot.alive_count);
    }
  }
  if (input.is_gap()) hand_over(slot);
  if (input.is_heartbeat()) {
    // The acknowledgement reflects the channel with this run's samples in it.
    hand_over(slot);
    regulate(slot, 0, 0);
    if (auto due = slot.reader.tick_outbound(now_)) {
      std::move(due->begin(), due->end(), std::back_inserter(outbox_));
    }
  }
  if (input.is_data() && slot.listener->installed()) {
    // The run ends here: the listener runs without the slot's lock.
    ReleasedSamples released{std::exchange(samples_, {}), slot.listener, slot.sample_tx, slot.reader.reliable()};
    pending_bytes_ = 0;
    slot_.reset();
    slot_ref_.reset();
    released.deliver();
  }
}

void UserReaderRun::finish() {
  if (!slot_) return;
  regulate(**slot_, samples_.size(), pending_bytes_);
  hand_over(**slot_);
  slot_.reset();
  slot_ref_.reset();
}

void UserReaderRun::hand_over(UserReaderSlot& slot) {
  send_to_channel(slot.reader.reliable(), slot.sample_tx, samples_);
  pending_bytes_ = 0;
}

void UserReaderRun::regulate(UserReaderSlot& slot, std::size_t pending_items, std::size_t pending_bytes) {
  if (!slot.reader.reliable()) return;
  const bool paused = slot.sample_tx.pause_if_full(pending_items, pending_bytes);
  const sample_channel::ChannelLoad room = slot.sample_tx.room_with(pending_items, pending_bytes);
  slot.reader.set_release_room(room.items, room.bytes);
  if (paused == !slot.reader.accepting()) return;
  slot.reader.set_accepting(!paused, now_);
  if (paused) return;
  // What waited at the cursor while the channel was full goes first.
  std::vector<DeliveredSample>& released = scratch.released;
  released.clear();
  slot.reader.release_held(released);
  pending_bytes_ += append_user_samples(released, slot.writer_strengths, scratch.spares, samples_);
  released.clear();
}

void count_unknown_writer_sample(const SubmessageContext& context, const ReaderBound& input, RefusedFor refused_for) {
  if (!unknown_writers_counted) return;
  bool first = input.data() != nullptr;
  trellic_rtps::wire_types::SequenceNumber sn = 0;
  if (const auto* data = input.data()) sn = data->writer_sn;
  if (const auto* frag = std::get_if<const trellic_rtps::submessages::DataFragSubmessage*>(&input.body)) {
    first = (*frag)->fragment_starting_num == 1;
    sn = (*frag)->writer_sn;
  }
  if (!first) return;
  trellic_rtps::metrics::count_refusal(trellic_rtps::metrics::Refusal::kUnknownWriter);
  // Only a user writer's sample, sent to a reader of ours, can be one it
  // offered us: a builtin writer's DATA on this port, or one for a reader
  // that is gone (the bridge stopped taking in), is not.
  const auto kind = input.writer_id.entity_kind;
  const bool user_writer = kind == EntityKind::UserWriterWithKey || kind == EntityKind::UserWriterNoKey;
  if (user_writer && refused_for != RefusedFor::kNoReader) {
    refused_unknown.push_back({{context.source_prefix, input.writer_id}, sn, refused_for});
  }
}

void note_refused_samples(RuntimeCore& runtime, const trellic_rtps::announced_sources::Sender& sender) {
  if (refused_unknown.empty()) return;
  bool proven = false;
  if (auto cache = runtime.participants().lock()) proven = (*cache)->proves(sender);
  // One for every reader matched with its writer is for a reader of ours
  // while we have one.
  std::optional<bool> have_readers;
  for (const auto& refused : refused_unknown) {
    if (refused.refused_for == RefusedFor::kAnyReader) {
      if (!have_readers) have_readers = !runtime.reader_slots_snapshot().empty();
      if (!*have_readers) continue;
    }
    trellic_rtps::refused_samples::note_refused(refused.writer, refused.sn, proven, sender.address);
  }
  refused_unknown.clear();
}

void count_unknown_writers_on_this_thread(bool counted) { unknown_writers_counted = counted; }

void resume_user_reader(RuntimeCore& runtime, const EntityId& reader) {
  const ReaderSlotRef slot_ref = runtime.reader_slot(reader);
  if (!slot_ref) return;
  Outbox due;
  {
    auto slot = slot_ref->lock();
    if (!slot) return;
    UserReaderSlot& held = **slot;
    if (held.reader.accepting() || held.sample_tx.paused()) return;
    const RuntimeTime now = runtime.now();
    const sample_channel::ChannelLoad room = held.sample_tx.room_with();
    held.reader.set_release_room(room.items, room.bytes);
    held.reader.set_accepting(true, now);
    // What waited at the cursor while the channel was full goes in first, as
    // far as the channel takes it; it may fill the channel again.
    std::vector<DeliveredSample> released;
    held.reader.release_held(released);
    if (!released.empty()) {
      std::vector<UserSample> samples;
      std::vector<UserSample> spares;
      append_user_samples(released, held.writer_strengths, spares, samples);
      send_to_channel(true, held.sample_tx, samples);
      if (held.sample_tx.pause_if_full()) held.reader.set_accepting(false, now);
    }
    if (auto datagrams = held.reader.tick_outbound(now)) due = std::move(*datagrams);
  }
  send_datagrams(runtime.sockets().user_socket, due);
}

}  // namespace trellic_dcps::runtime
