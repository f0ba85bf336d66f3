#pragma once

// The chaos tool's durations: whole seconds and nanoseconds, read from option
// values that count milliseconds, shown in a unit chosen by size, and turned
// into monotonic-clock deadlines that saturate instead of overflowing.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace trellic_chaos {

struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // below 1,000,000,000

  static constexpr Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000 * 1'000'000)};
  }
  constexpr bool is_zero() const { return seconds == 0 && nanos == 0; }
  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// "5s", "250ms" or a bare "250" (milliseconds), blanks around it allowed.
// Errors: "ms: ", "s: " or "ms (default): " followed by the integer reason.
std::expected<Duration, std::string> parse_duration_ms(std::string_view text);

// 0ns, 999ns, 1.5µs, 500ms, 1.5ms, 5s, 60.012345678s.
std::string format_duration(Duration duration);

// The difference, zero when later is before earlier.
Duration duration_between(Instant earlier, Instant later);
// The whole microseconds, at most 2^64 - 1.
std::uint64_t whole_micros(Duration duration);
// The span clamped to what the clock can represent.
Clock::duration to_clock_duration(Duration duration);
// instant + duration, or the clock's last instant when that overflows.
Instant saturating_add(Instant instant, Duration duration);
Instant saturating_add(Instant instant, Clock::duration duration);
// Zero when earlier is later than later.
Duration saturating_sub(Duration later, Duration earlier);

}  // namespace trellic_chaos
