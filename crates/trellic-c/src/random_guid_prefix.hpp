#pragma once

// GUID prefixes of participants this process creates: the process id, then
// the real-time clock's nanoseconds plus a process-wide counter, so two
// participants made within one clock tick still differ.

#include <atomic>
#include <cstdint>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic::random_guid_prefix {

// Incremented by one for every prefix made.
extern std::atomic<std::uint32_t> COUNTER;

// Octets 0-3: pid, little endian; 4-11: nanos + counter (wrapping at 2^64),
// little endian.
trellic_rtps::wire_types::GuidPrefix compose(std::uint32_t pid, std::uint64_t epoch_nanos, std::uint32_t counter);

// A new prefix from this process's id, the real-time clock (0 before the
// epoch) and the next counter value.
trellic_rtps::wire_types::GuidPrefix make();

}  // namespace trellic::random_guid_prefix
