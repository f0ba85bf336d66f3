#pragma once

// A reliable stream of a fixed number of samples from one process to a
// reader in another, written as fast as trellic_writer_write allows or at a
// fixed rate; the reader checks that every sample arrived once and in order.

#include <cstddef>
#include <cstdint>

namespace trellic_bench {

// Once readers readers have matched, writes count samples of size octets
// (rate_hz a second when not 0), then waits (bounded) for each reader's word
// that it has them all. Prints its processor time.
int run_pub(std::size_t size, std::uint64_t count, double rate_hz, std::uint32_t readers = 1);
// Takes the stream until its end (at most max_seconds), prints the rate, the
// processor time and what was missing, duplicated or out of order; status 1
// when anything was.
int run_sub(double max_seconds);

}  // namespace trellic_bench
