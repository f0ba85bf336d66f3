/*
 * Checks one endpoint slot's deadline, lifespan and liveliness periods against now: each uses
 * has_run_out, except lifespans, which walk the slot's lifespan queue from its oldest entry.
 */
#include "timers/endpoint_timers.hpp"

#include <cstdint>
#include <optional>

#include "slots/wire_duration.hpp"
#include "trellic/foundation/checked.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_foundation::checked::saturating_add;
using trellic_rtps::endpoint_qos::LivelinessKind;

// now - since in nanoseconds, zero when since lies after now.
std::uint64_t elapsed_ns(RuntimeTime now, RuntimeTime since) {
  return static_cast<std::uint64_t>(trellic_rtps::runtime_clock::elapsed_since(now, since).count());
}

// A zero or infinite limit never runs out.
bool has_run_out(Duration limit, const std::optional<RuntimeTime>& since, RuntimeTime now) {
  const std::uint64_t limit_ns = wire_duration_to_ns(limit);
  // For example, a 100 ms limit with since 40 ms before now gives 40 < 100, so it has not run out;
  // at 100 ms elapsed it has.
  return limit_ns != 0 && since.has_value() && elapsed_ns(now, *since) >= limit_ns;
}

}  // namespace

void check_writer_deadline(UserWriterSlot& slot, RuntimeTime now) {
  if (!has_run_out(slot.qos.deadline, slot.last_write, now)) return;
  // saturating_add holds the counter at its maximum instead of wrapping to zero.
  slot.deadline_missed = saturating_add<std::uint64_t>(slot.deadline_missed, 1);
  slot.last_write = now;
}

void check_reader_deadline(UserReaderSlot& slot, RuntimeTime now) {
  if (!has_run_out(slot.qos.deadline, slot.last_sample, now)) return;
  slot.deadline_missed = saturating_add<std::uint64_t>(slot.deadline_missed, 1);
  slot.last_sample = now;
}

void expire_lifespans(UserWriterSlot& slot, RuntimeTime now) {
  const std::uint64_t lifespan_ns = wire_duration_to_ns(slot.qos.lifespan);
  if (lifespan_ns == 0) return;
  std::optional<SequenceNumber> last_expired;
  // The walk stops at the first entry not yet expired, taking the queue as oldest first. Only the
  // last expired sequence number is kept, so the history is trimmed in one call.
  while (!slot.lifespan_queue.empty() && elapsed_ns(now, slot.lifespan_queue.front().second) >= lifespan_ns) {
    last_expired = slot.lifespan_queue.front().first;
    slot.lifespan_queue.pop_front();
  }
  if (last_expired) slot.writer.history().remove_up_to(*last_expired);
}

void check_reader_lease(UserReaderSlot& slot, RuntimeTime now) {
  // A writer already marked not alive is skipped, so the count rises once per silence.
  // writer_alive turns true again only when a non-GAP submessage releases samples.
  if (!slot.writer_alive || !has_run_out(slot.qos.liveliness.lease_duration, slot.last_sample, now)) return;
  slot.writer_alive = false;
  slot.not_alive_count = saturating_add<std::uint64_t>(slot.not_alive_count, 1);
}

void check_writer_liveliness(UserWriterSlot& slot, RuntimeTime now) {
  // Automatic liveliness is asserted by writing; a writer that never wrote is
  // not checked.
  const std::optional<RuntimeTime>& reference =
      slot.qos.liveliness.kind == LivelinessKind::Automatic ? slot.last_write : slot.last_assert;
  if (!has_run_out(slot.qos.liveliness.lease_duration, reference, now)) return;
  slot.liveliness_lost = saturating_add<std::uint64_t>(slot.liveliness_lost, 1);
  // Both references move to now, whatever the kind, so the next loss needs a full lease.
  slot.last_assert = now;
  slot.last_write = now;
}

}  // namespace trellic_dcps::runtime
