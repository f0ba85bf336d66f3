#pragma once

// The status codes of the C-callable functions.

#include <cstdint>

namespace trellic::status_codes {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFailed = -1;
inline constexpr std::int32_t kBadArgument = -2;
inline constexpr std::int32_t kTimedOut = -4;
inline constexpr std::int32_t kPoisoned = -5;

}  // namespace trellic::status_codes
