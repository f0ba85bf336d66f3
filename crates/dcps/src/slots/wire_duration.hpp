#pragma once

// Durations from discovery data in the form the endpoint slots keep them.

#include <cstdint>

#include "trellic/rtps/wire/duration.hpp"

namespace trellic_dcps::runtime {

// Unsigned nanoseconds; infinite gives 0, which every user of a slot reads as
// "no such policy", so a zero and an infinite duration behave alike. Negative
// seconds count as 0.
std::uint64_t wire_duration_to_ns(trellic_rtps::duration::Duration duration);

}  // namespace trellic_dcps::runtime
