#pragma once

// The ACKNACKs a reliable reader sends a writer it has not heard from yet. A
// writer whose participant never noticed that ours forgot it takes the reader
// as matched and acknowledged through, so it neither heartbeats it nor
// repeats anything; an ACKNACK with the final flag clear makes it answer with
// a HEARTBEAT, from which the reader asks for what it misses. Writers differ
// in which ACKNACK they answer that way: most answer the ordinary one (what
// the reader has, base 1 and up), while some answer only one that
// acknowledges nothing (base 0, no bits), a form that others log as
// malformed. So the form follows the vendor the writer's participant
// announced.

#include <chrono>
#include <cstdint>
#include <optional>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::preemptive_acknacks {

using runtime_clock::RuntimeTime;
using wire_types::VendorId;

// The ordinary ACKNACK on adding a writer, then one every interval while it
// stays silent, count in all. count 0: the one ordinary ACKNACK alone.
struct PreemptiveAckNacks {
  std::uint32_t count = 0;
  std::chrono::nanoseconds interval{0};
};

enum class AckNackForm {
  // What the reader has: base 1 and up, the missing numbers, final flag
  // clear while the writer has announced nothing.
  Ordinary,
  // Base 0, no bits, final flag clear: outside what the standard allows (a
  // base of 1 and up), answered only by some writers.
  AcknowledgesNothing,
};

// The form of the repeated ACKNACKs to a writer whose participant announced
// vendor: the ordinary one unless the vendor's writers are known to answer
// only the other. An unknown vendor gets the ordinary one.
AckNackForm form_for(const VendorId& vendor);

// One writer's schedule: when the next of these ACKNACKs is due and which
// form it takes.
class PreemptiveSchedule {
 public:
  // Whether the next one is due at now under config: one has left, fewer
  // than count have, and the interval has passed since the last.
  bool due(const PreemptiveAckNacks& config, RuntimeTime now) const;
  // Notes one leaving at now to a writer of vendor and returns its form:
  // the first is always the ordinary ACKNACK, the repeats take the vendor's.
  AckNackForm note_sent(RuntimeTime now, const VendorId& vendor);
  std::uint32_t sent() const { return sent_; }

 private:
  std::uint32_t sent_ = 0;
  std::optional<RuntimeTime> last_at_;
};

}  // namespace trellic_rtps::preemptive_acknacks
