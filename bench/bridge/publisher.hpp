#pragma once

// The writing side of the bridge benchmark: one reliable writer of ours,
// driven through trellic.h alone, writes numbered samples as fast as the
// interface lets it to the bridge and stays until the bridge has recorded the
// last of them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trellic_bench::bridge {

// The topic and type both sides of our stream use.
inline constexpr const char* kTopic = "bench/bridge";
inline constexpr const char* kTypeName = "BenchSample";

// Writes samples 1..count of `size` bytes, then waits until `recording` ends
// in the frame of sample `count`. Prints one line of figures; 0 when every
// sample was written and the last one recorded.
int run_pub(std::size_t size, std::uint64_t count, const std::string& recording);

}  // namespace trellic_bench::bridge
