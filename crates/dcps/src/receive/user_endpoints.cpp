// User traffic to the local readers and writers, one submessage at a time in
// wire order: each is handled under its endpoint's slot lock, and its samples
// are delivered and its answers queued before the next is taken.
//
// A reader-bound submessage names its reader, or names reader 00 00 00 00 to
// address every reader matched with the sending writer (peers send new data
// that way). A submessage for a non-zero reader that has no local slot is
// dropped.

#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "crates/dcps/src/receive/endpoint_handlers.hpp"
#include "crates/dcps/src/receive/sample_delivery.hpp"
#include "crates/dcps/src/runtime/runtime.hpp"
#include "crates/foundation/src/checked.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::wire_types::kEntityIdUnknown;

// What leaves a reader slot's lock to be delivered and sent after it.
struct ReaderOutput {
  std::vector<UserSample> samples;
  std::shared_ptr<ReaderListenerCell> listener;
  std::optional<sample_channel::Sender<UserSample>> sample_tx;
  std::vector<OutboundDatagram> datagrams;
};

void send_to_channel(const sample_channel::Sender<UserSample>& sample_tx, std::vector<UserSample>& samples) {
  // A failed send means nobody takes from the reader any more: the sample is dropped.
  for (UserSample& sample : samples) (void)sample_tx.send(std::move(sample));
  samples.clear();
}

// Under the slot's lock: the reader's handler, the conversion of what it
// released, the liveliness fields and, for a HEARTBEAT, the acknowledgement
// now due. Samples released by a GAP enter the channel here, under the lock.
ReaderOutput run_reader(UserReaderSlot& slot, const SubmessageContext& context, const ReaderBound& input,
                        RuntimeTime now) {
  ReaderOutput out;
  const std::vector<DeliveredSample> released =
      trellic_rtps::submessage_interpreter::feed(slot.reader, context, input, now);
  for (const DeliveredSample& sample : released) {
    if (auto user_sample = delivered_to_user_sample(sample, slot.writer_strengths)) {
      out.samples.push_back(std::move(*user_sample));
    }
  }
  if (!out.samples.empty() && !input.is_gap()) {
    slot.last_sample = now;
    if (!slot.writer_alive) {
      slot.writer_alive = true;
      trellic_foundation::checked::saturating_increment(slot.alive_count);
    }
  }
  if (input.is_heartbeat()) {
    if (auto due = slot.reader.tick_outbound(now)) out.datagrams = std::move(*due);
  }
  if (input.is_gap()) {
    send_to_channel(slot.sample_tx, out.samples);
    return out;
  }
  if (input.is_data()) out.listener = slot.listener;
  out.sample_tx = slot.sample_tx;
  return out;
}

// After the slot's lock is released: the listener (DATA and DATA_FRAG only),
// then the channel, then the answers into the outbox.
void finish_reader(ReaderOutput& out, Outbox& outbox) {
  if (out.listener) {
    for (const UserSample& sample : out.samples) {
      if (const auto* data = std::get_if<UserSample::Data>(&sample.value)) out.listener->call(data->payload);
    }
  }
  if (out.sample_tx) send_to_channel(*out.sample_tx, out.samples);
  std::move(out.datagrams.begin(), out.datagrams.end(), std::back_inserter(outbox));
}

}  // namespace

// Feeds a reader-bound submessage to the reader it names, or to every reader
// matched with its writer when it names reader 00 00 00 00.
void to_user_readers(DcpsRuntime& runtime, const SubmessageContext& context, const ReaderBound& input,
                     RuntimeTime now, Outbox& outbox) {
  const Guid writer{context.source_prefix, input.writer_id};
  auto run = [&](const ReaderSlotRef& slot_ref, bool only_if_matched) {
    ReaderOutput out;
    {
      auto slot = slot_ref->lock();
      if (!slot) return;
      if (only_if_matched && !(*slot)->reader.has_writer(writer)) return;
      out = run_reader(**slot, context, input, now);
    }
    finish_reader(out, outbox);
  };
  if (input.reader_id != kEntityIdUnknown) {
    if (const ReaderSlotRef slot_ref = runtime.reader_slot(input.reader_id)) run(slot_ref, false);
    return;
  }
  for (const auto& [id, slot_ref] : runtime.reader_slots_snapshot()) run(slot_ref, true);
}

// An ACKNACK is answered at once with the writer's tick; a NACK_FRAG is
// recorded only, its repair leaves with the writer's next tick.
void to_user_writer(DcpsRuntime& runtime, const SubmessageContext& context, const WriterBound& input,
                    RuntimeTime now, Outbox& outbox) {
  const WriterSlotRef slot_ref = runtime.writer_slot(input.writer_id);
  if (!slot_ref) return;
  std::vector<OutboundDatagram> answer;
  {
    auto slot = slot_ref->lock();
    if (!slot) return;
    trellic_rtps::submessage_interpreter::feed((*slot)->writer, context, input);
    if (!input.is_acknack()) return;
    (*slot)->acknowledging_readers.insert(Guid{context.source_prefix, input.reader_id});
    if (auto ticked = (*slot)->writer.tick(now)) answer = std::move(*ticked);
  }
  runtime.ack_notify().notify_all();
  std::move(answer.begin(), answer.end(), std::back_inserter(outbox));
}

}  // namespace trellic_dcps::runtime
