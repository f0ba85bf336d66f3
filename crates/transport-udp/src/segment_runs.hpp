#pragma once

// Which consecutive datagrams to one destination may leave in one segmented
// send (UDP generic segmentation offload): the system cuts one buffer into
// datagrams of one segment size, the last one possibly shorter. The datagrams
// on the wire are the same as with one send each; the system call, the route
// lookup and the trip through the stack are paid once per run.

#include <cstddef>
#include <cstdint>
#include <span>

namespace trellic_transport_udp::segment_runs {

// At most this many datagrams per segmented send; the system's own limit is
// higher, this one keeps a run's buffer well inside one IPv4 datagram.
inline constexpr std::size_t kMaxSegments = 64;

// The number of datagrams, from first on, that may leave as one segmented
// send: all but the last of one size, the last no longer, their sum within
// total_limit and at most kMaxSegments of them. 1 when datagrams[first] must
// leave alone (or is empty, which a segmented send cannot carry); 0 when
// first is past the end.
std::size_t run_length(std::span<const std::span<const std::uint8_t>> datagrams, std::size_t first,
                       std::size_t total_limit);

}  // namespace trellic_transport_udp::segment_runs
