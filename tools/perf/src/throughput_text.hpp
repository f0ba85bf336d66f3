#pragma once

// The texts of a throughput result line.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace trellic_perf::throughput_text {

// "2s", "1.5s", "81.234567ms", "250µs", "900ns": the largest unit of at least
// one, with the remaining nanoseconds as a fraction without trailing zeros.
// A negative duration is written as zero.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// total_bytes in MiB per second, two decimals, right-aligned in eight
// characters; "     inf" for a zero duration.
std::string format_rate(std::uint64_t total_bytes, std::chrono::nanoseconds elapsed);

// "  <label>: <rate> MiB/s   (<n> blocks, <elapsed>)" with a line feed.
std::string result_line(std::string_view label, std::uint64_t total_bytes, std::uint64_t blocks,
                        std::chrono::nanoseconds elapsed);

}  // namespace trellic_perf::throughput_text
