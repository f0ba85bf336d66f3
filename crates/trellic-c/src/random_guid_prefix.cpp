/*
 * Builds participant GUID prefixes from the process id, the real-time clock and a process-wide
 * counter, which each call bumps so that two calls reading the same clock value still differ.
 */
#include "random_guid_prefix.hpp"

#include <unistd.h>

#include <chrono>

#include "trellic/foundation/endian.hpp"

namespace trellic::random_guid_prefix {

std::atomic<std::uint32_t> COUNTER{0};

trellic_rtps::wire_types::GuidPrefix compose(std::uint32_t pid, std::uint64_t epoch_nanos, std::uint32_t counter) {
  trellic_rtps::wire_types::GuidPrefix prefix;
  trellic_foundation::endian::store<std::uint32_t>(prefix.bytes.data(), pid, true);
  // The counter is added to the nanoseconds rather than stored apart: nanos 1000 with counter 2
  // store 1002, and the sum wraps past 2^64.
  trellic_foundation::endian::store<std::uint64_t>(prefix.bytes.data() + 4, epoch_nanos + counter, true);
  return prefix;
}

trellic_rtps::wire_types::GuidPrefix make() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before the epoch gives a negative count, which becomes 0 instead of a huge
  // unsigned value.
  const std::uint64_t epoch_nanos = nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
  const std::uint32_t counter = COUNTER.fetch_add(1, std::memory_order_relaxed);
  return compose(static_cast<std::uint32_t>(::getpid()), epoch_nanos, counter);
}

}  // namespace trellic::random_guid_prefix
