/*
 * Parses durations by suffix, formats each in the largest unit it reaches, and converts to clock
 * values with saturating arithmetic instead of wrapping.
 */
#include "duration.hpp"

#include <array>
#include <cstdio>
#include <limits>

#include "trellic/foundation/checked.hpp"
#include "trellic/foundation/white_space_trim.hpp"
#include "trellic/cli-args/decimal.hpp"

namespace trellic_chaos {

namespace {

using trellic_foundation::checked::saturating_add;
using trellic_foundation::checked::saturating_mul;
using trellic_foundation::unicode::trim_white_space;

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// value followed by up to `digits` decimals of fraction/10^digits, trailing
// zeros removed, then unit.
std::string with_fraction(std::uint64_t value, std::uint64_t fraction, int digits, std::string_view unit) {
  std::string out = std::to_string(value);
  if (fraction != 0) {
    std::array<char, 16> buffer{};
    // Zero-padding to `digits` keeps leading zeros: 60 s plus 12,345,678 ns becomes 012345678,
    // giving 60.012345678s; for 1.5 ms the fraction 500000 loses its trailing zeros and gives
    // 1.5ms, and because the fraction is nonzero the trimming never empties the string.
    std::snprintf(buffer.data(), buffer.size(), "%0*llu", digits, static_cast<unsigned long long>(fraction));
    std::string decimals(buffer.data());
    while (decimals.back() == '0') decimals.pop_back();
    out += "." + decimals;
  }
  out += unit;
  return out;
}

}  // namespace

std::expected<Duration, std::string> parse_duration_ms(std::string_view text) {
  const std::string_view value = trim_white_space(text);
  // "ms" must be tested before "s", because every millisecond value also ends with "s".
  if (value.ends_with("ms")) {
    const auto ms = trellic_cli_args::parse_u64(value.substr(0, value.size() - 2));
    if (!ms) return std::unexpected("ms: " + ms.error());
    return Duration::from_millis(*ms);
  }
  if (value.ends_with("s")) {
    // Kept as seconds, so counts too large for milliseconds stay exact.
    const auto seconds = trellic_cli_args::parse_u64(value.substr(0, value.size() - 1));
    if (!seconds) return std::unexpected("s: " + seconds.error());
    return Duration{*seconds, 0};
  }
  // A value without a suffix counts milliseconds.
  const auto ms = trellic_cli_args::parse_u64(value);
  if (!ms) return std::unexpected("ms (default): " + ms.error());
  return Duration::from_millis(*ms);
}

std::string format_duration(Duration duration) {
  // Any duration of one second or more is shown in seconds with a nine-digit fraction, so 1 s plus
  // 500 ms gives 1.5s, not 1500ms.
  if (duration.seconds > 0) return with_fraction(duration.seconds, duration.nanos, 9, "s");
  const std::uint32_t ns = duration.nanos;
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "\u00b5s");
  return std::to_string(ns) + "ns";
}

Duration duration_between(Instant earlier, Instant later) {
  // Returns zero before the subtraction would go negative.
  if (later <= earlier) return {};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(later - earlier).count();
  // Splits the count, for example 2,500,000,000 ns into 2 s and 500,000,000 ns.
  return {static_cast<std::uint64_t>(ns / kNanosPerSecond), static_cast<std::uint32_t>(ns % kNanosPerSecond)};
}

std::uint64_t whole_micros(Duration duration) {
  // The sub-microsecond part is truncated, and both steps clamp at 2^64 - 1.
  return saturating_add<std::uint64_t>(saturating_mul<std::uint64_t>(duration.seconds, 1'000'000),
                                       duration.nanos / 1'000);
}

Clock::duration to_clock_duration(Duration duration) {
  using Nanos = std::chrono::nanoseconds;
  constexpr auto kMax = std::chrono::duration_cast<Nanos>(Clock::duration::max()).count();
  const std::uint64_t ns = saturating_add<std::uint64_t>(
      saturating_mul<std::uint64_t>(duration.seconds, kNanosPerSecond), duration.nanos);
  // Seconds times 10^9 saturates first, then anything above the clock's largest nanosecond count
  // is clamped before the cast.
  return std::chrono::duration_cast<Clock::duration>(Nanos(ns > static_cast<std::uint64_t>(kMax) ? kMax : ns));
}

Instant saturating_add(Instant instant, Clock::duration duration) {
  // Only a positive duration is checked for overflow; zero and negative durations are added
  // unchecked.
  if (duration.count() > 0 && instant > Instant::max() - duration) return Instant::max();
  return instant + duration;
}

Instant saturating_add(Instant instant, Duration duration) {
  return saturating_add(instant, to_clock_duration(duration));
}

Duration saturating_sub(Duration later, Duration earlier) {
  // The defaulted comparison orders by seconds, then nanos.
  if (later <= earlier) return {};
  if (later.nanos >= earlier.nanos) return {later.seconds - earlier.seconds, later.nanos - earlier.nanos};
  // Borrows a second: 3 s 100 ns minus 1 s 200 ns gives 1 s 999,999,900 ns.
  return {later.seconds - earlier.seconds - 1, later.nanos + kNanosPerSecond - earlier.nanos};
}

}  // namespace trellic_chaos
