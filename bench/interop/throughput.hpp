#pragma once

// Samples per second from a writer in one process to a reader in another,
// both reliable.

#include <cstddef>

namespace trellic_bench {

// Writes size-byte samples as fast as its readers acknowledge them for the
// given seconds once a reader matched, then the stop sample carrying the last
// sequence number.
int run_pub(std::size_t size, double seconds);

// Counts the samples until the stop sample (or seconds pass) and prints one
// line: "throughput size=S samples=N lost=L seconds=T samples_per_s=R MB_per_s=M".
int run_sub(double seconds);

}  // namespace trellic_bench
