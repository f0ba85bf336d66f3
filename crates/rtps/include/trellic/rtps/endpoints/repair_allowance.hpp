#pragma once

// The octets of repairs a reliable writer may send now, refilled with time:
// one allowance per reader proxy, and one per writer that all its readers
// share (the bounds are in writer_repairs.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "trellic/rtps/clock/runtime_clock.hpp"

namespace trellic_rtps::repair_allowance {

struct RepairAllowance {
  // Below zero by at most the last datagram sent: it overshoots once and
  // the next refills pay it back.
  std::int64_t octets = 0;
  std::optional<runtime_clock::RuntimeTime> refilled_at;  // none: never refilled
};

// The writer's allowance and whose turn it is: the readers take it in turns
// by their index, a tick starting at the first reader the tick before could
// not serve (readers below it wait for the next tick), so that the first
// readers of every tick cannot take all of it every time.
struct WriterRepairBudget {
  RepairAllowance allowance;
  std::optional<runtime_clock::RuntimeTime> tick_at;
  std::size_t last_reader = 0;  // the index of the last reader that asked in this tick
  std::size_t turn = 0;         // the first reader this tick serves
  std::optional<std::size_t> next_turn;
};

}  // namespace trellic_rtps::repair_allowance
