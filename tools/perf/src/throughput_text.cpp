/*
 * Formats the parts of a benchmark result line: a duration in the largest unit it reaches, a
 * MiB-per-second rate, and the line that joins them. Both formatters first pass the duration
 * through nonnegative_ns, so a negative count acts as zero. result_line only concatenates their
 * outputs with the label and the block count.
 */
#include "throughput_text.hpp"

#include <cstdio>
#include <limits>

namespace trellic_perf::throughput_text {

namespace {

// whole, then "." and the fraction as `digits` digits without trailing zeros
// (nothing when the fraction is zero), then the unit.
std::string with_fraction(std::uint64_t whole, std::uint64_t fraction, int digits, std::string_view unit) {
  std::string out = std::to_string(whole);
  if (fraction != 0) {
    char text[16];
    // Zero-pads the fraction to its unit's width, so 1 ns past 12 s becomes "000000001" and its
    // leading zeros survive.
    std::snprintf(text, sizeof text, "%0*llu", digits, static_cast<unsigned long long>(fraction));
    std::string_view trimmed = text;
    // fraction is non-zero, so a non-zero digit exists. For "500000000" the last one is at index
    // 0, so eight characters are removed and "5" remains, giving "1.5s".
    trimmed.remove_suffix(trimmed.size() - 1 - trimmed.find_last_not_of('0'));
    out.append(".").append(trimmed);
  }
  out.append(unit);
  return out;
}

std::uint64_t nonnegative_ns(std::chrono::nanoseconds elapsed) {
  return elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
}

}  // namespace

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const std::uint64_t ns = nonnegative_ns(elapsed);
  // Each branch takes the largest unit the count reaches. 999999999 ns stays below one second and
  // prints as 999.999999ms.
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "\u00b5s");
  return std::to_string(ns) + "ns";
}

std::string format_rate(std::uint64_t total_bytes, std::chrono::nanoseconds elapsed) {
  const std::uint64_t ns = nonnegative_ns(elapsed);
  // Whole seconds and the remaining nanoseconds are converted to double separately and then added.
  const double seconds =
      static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  const double mib = static_cast<double>(total_bytes) / 1048576.0;
  // A zero duration, including a negative one clamped to zero, gives infinity, which %8.2f prints
  // as "     inf".
  const double rate = seconds == 0.0 ? std::numeric_limits<double>::infinity() : mib / seconds;
  char text[64];
  // Eight is a minimum width. 100 MiB in 81234567 ns gives " 1231.00", while wider rates simply
  // grow.
  std::snprintf(text, sizeof text, "%8.2f", rate);
  return text;
}

std::string result_line(std::string_view label, std::uint64_t total_bytes, std::uint64_t blocks,
                        std::chrono::nanoseconds elapsed) {
  std::string out = "  ";
  out.append(label)
      .append(": ")
      .append(format_rate(total_bytes, elapsed))
      .append(" MiB/s   (")
      .append(std::to_string(blocks))
      .append(" blocks, ")
      .append(format_elapsed(elapsed))
      .append(")\n");
  return out;
}

}  // namespace trellic_perf::throughput_text
