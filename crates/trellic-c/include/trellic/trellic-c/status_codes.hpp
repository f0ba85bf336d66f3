#pragma once

// The status codes of the C-callable functions.

#include <cstdint>

#include "trellic.h"

namespace trellic::status_codes {

inline constexpr std::int32_t kOk = TRELLIC_OK;
inline constexpr std::int32_t kFailed = TRELLIC_FAILED;
inline constexpr std::int32_t kBadArgument = TRELLIC_BAD_ARGUMENT;
inline constexpr std::int32_t kTimedOut = TRELLIC_TIMED_OUT;
inline constexpr std::int32_t kPoisoned = TRELLIC_POISONED;

}  // namespace trellic::status_codes
