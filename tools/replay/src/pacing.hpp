#pragma once

// When a replayed frame is due, relative to the first emitted frame.

#include <cstdint>

namespace trellic_replay {

// Nanoseconds after the start at which a frame recorded at `timestamp` is due
// when the first emitted frame was recorded at `first`: the recorded distance
// divided by the scale, 0 for frames recorded before `first`, and at most the
// largest u64.
std::uint64_t due_after_start(std::int64_t first, std::int64_t timestamp, double scale);

// Sleeps that long, going on with the remainder when a signal interrupts.
void sleep_nanos(std::uint64_t nanos);

}  // namespace trellic_replay
