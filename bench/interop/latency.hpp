#pragma once

// Round-trip latency between two processes: ping writes a sample and waits
// for pong to write it back.

#include <cstddef>

namespace trellic_bench {

// Measures round trips of size-byte samples for the given seconds and prints
// one line: "latency size=S roundtrips=N lost=L median_us=M p99_us=P".
int run_ping(std::size_t size, double seconds);

// Writes back every ping until the stop sample or the given seconds passed.
int run_pong(double seconds);

}  // namespace trellic_bench
