#pragma once

// Reads a recording of one benchmark stream and checks that every sample came
// once and in order; prints the stream's figures over the whole recording,
// timed by the bridge's own capture times.

#include <cstdint>
#include <optional>
#include <string>

namespace trellic_bench::bridge {

// Where a sample's number sits: ours carry it in their first eight bytes,
// the peer's publisher in its first four (both little endian).
enum class SampleNumbering : std::uint8_t { Ours, Peer };

// With `expected_count`, the stream must be samples 1..expected_count;
// without, it may start anywhere (a publisher that writes before the bridge
// matches it) but must go on without a gap. 0 when the stream is whole.
int run_check(const std::string& recording, SampleNumbering numbering, std::optional<std::uint64_t> expected_count);

}  // namespace trellic_bench::bridge
