// User traffic to the local readers and writers in wire order: each
// submessage is handled under its endpoint's slot lock (consecutive ones for
// one reader share a run, see user_reader_run.hpp), and its samples are
// delivered and its answers queued before another endpoint's is taken.
//
// A reader-bound submessage names its reader, or names reader 00 00 00 00 to
// address every reader matched with the sending writer (peers send new data
// that way). A submessage for a non-zero reader that has no local slot is
// dropped; a sample of a writer that no reader it is for knows is counted.

#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "receive/endpoint_handlers.hpp"
#include "receive/user_reader_run.hpp"
#include "runtime/runtime_core.hpp"
#include "trellic/foundation/checked.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::wire_types::kEntityIdUnknown;

}  // namespace

// Feeds a reader-bound submessage to the reader it names, or to every reader
// matched with its writer when it names reader 00 00 00 00.
void to_user_readers(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input,
                     RuntimeTime now, Outbox& outbox) {
  UserReaderRun run(runtime, now, outbox);
  if (input.reader_id != kEntityIdUnknown) {
    run.feed(input.reader_id, context, input);
    return;
  }
  // The index may still name a reader that is being unmatched: each one is
  // asked once more under its lock.
  const auto readers = runtime.matched_readers().readers_of({context.source_prefix, input.writer_id});
  if (readers.empty()) count_unknown_writer_sample(context, input, RefusedFor::kAnyReader);
  // Every reader judges the submessage alike: one refused is counted once.
  const trellic_rtps::metrics::OneCountPerCause once;
  for (const EntityId& reader : readers) {
    run.feed(reader, context, input, nullptr, true);
    run.finish();
  }
}

// An ACKNACK is answered at once with the writer's tick; a NACK_FRAG is
// recorded only, its repair leaves with the writer's next tick.
void to_user_writer(RuntimeCore& runtime, const SubmessageContext& context, const WriterBound& input,
                    RuntimeTime now, Outbox& outbox) {
  const WriterSlotRef slot_ref = runtime.writer_slot(input.writer_id);
  if (!slot_ref) return;
  std::vector<OutboundDatagram> answer;
  {
    auto slot = slot_ref->lock();
    if (!slot) return;
    // Anyone can send an ACKNACK: only a matched reader's, from an address
    // that speaks for it, is answered.
    const bool from_reader = trellic_rtps::submessage_interpreter::feed((*slot)->writer, context, input, now);
    if (!input.is_acknack() || !from_reader) return;
    if (auto ticked = (*slot)->writer.tick(now)) answer = std::move(*ticked);
  }
  runtime.ack_notify().notify_all();
  std::move(answer.begin(), answer.end(), std::back_inserter(outbox));
}

}  // namespace trellic_dcps::runtime
