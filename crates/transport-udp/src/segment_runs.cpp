/*
 * Scans datagram sizes from one index to find how many can share one segmented send.
 */
#include "segment_runs.hpp"

namespace trellic_transport_udp::segment_runs {

std::size_t run_length(std::span<const std::span<const std::uint8_t>> datagrams, std::size_t first,
                       std::size_t total_limit) {
  if (first >= datagrams.size()) return 0;
  const std::size_t segment = datagrams[first].size();
  if (segment == 0 || segment > total_limit) return 1;
  std::size_t count = 1;
  std::size_t total = segment;
  // Sizes 1000, 1000, 600, 1000 give 3, because the 600 is taken and ends the run. Sizes 1000,
  // 1200 give 1, because the longer datagram breaks the loop before it is counted.
  while (first + count < datagrams.size() && count < kMaxSegments) {
    const std::size_t next = datagrams[first + count].size();
    if (next == 0 || next > segment || total + next > total_limit) break;
    total += next;
    ++count;
    // A shorter datagram can only end a run.
    if (next < segment) break;
  }
  return count;
}

}  // namespace trellic_transport_udp::segment_runs
