/*
 * Checks a recording for one stream: a FileSource over the open file feeds a RecordReader, which
 * after the header yields frames one by one. Each frame's payload gives a sample number through
 * sample_number, and run_check counts frames, out-of-order numbers and payload bytes. Rates are
 * taken between the first and last frame timestamps, so they follow the capture times rather than
 * this program's clock. The result is 0 only for a non-empty stream with no missing, surplus or
 * out-of-order sample.
 */
#include "recording_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/unique_fd.hpp"
#include "trellic/recorder/file_source.hpp"
#include "trellic/recorder/reader.hpp"

namespace trellic_bench::bridge {

namespace {

// A payload too short for its numbering yields nothing, and run_check then counts that frame as
// out of order.
std::optional<std::uint64_t> sample_number(std::span<const std::uint8_t> payload, SampleNumbering numbering) {
  if (numbering == SampleNumbering::Ours) {
    if (payload.size() < 8) return std::nullopt;
    return trellic_foundation::endian::load_le<std::uint64_t>(payload.data());
  }
  if (payload.size() < 4) return std::nullopt;
  return trellic_foundation::endian::load_le<std::uint32_t>(payload.data());
}

}  // namespace

int run_check(const std::string& recording, SampleNumbering numbering, std::optional<std::uint64_t> expected_count) {
  trellic_foundation::unique_fd::UniqueFd fd(::open(recording.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
    std::fprintf(stderr, "check: %s: %s\n", recording.c_str(), std::strerror(errno));
    return 1;
  }
  trellic_recorder::file_source::FileSource source(std::move(fd), static_cast<std::uint64_t>(info.st_size));
  trellic_recorder::reader::RecordReader reader(source);
  if (auto header = reader.parse_header(); !header) {
    std::fprintf(stderr, "check: %s\n", header.error().message().c_str());
    return 1;
  }
  std::uint64_t samples = 0, out_of_order = 0, bytes_after_first = 0, size = 0;
  // With an expected count the first number must be 1; without one, the first frame sets nothing
  // due, so any starting number passes.
  std::optional<std::uint64_t> due = expected_count ? std::optional<std::uint64_t>(1) : std::nullopt;
  std::int64_t first_time = 0, last_time = 0;
  for (;;) {
    auto frame = reader.next_frame_view();
    if (!frame) {
      std::fprintf(stderr, "check: %s\n", frame.error().message().c_str());
      return 1;
    }
    if (!*frame) break;
    const auto& view = **frame;
    const auto number = sample_number(view.payload, numbering);
    // Every sample is the one due next: a gap, a repeat or a reordering
    // each count once here.
    if (!number || (due && *number != *due)) ++out_of_order;
    // What is due next follows the number actually seen, so a gap counts once: 1, 2, 4, 5 gives
    // one out-of-order frame, at 4.
    if (number) due = *number + 1;
    if (samples == 0) {
      first_time = view.timestamp;
    } else {
      // The first payload is left out because timing starts at its capture: N frames span N-1
      // intervals, just as the rate below uses samples - 1.
      bytes_after_first += view.payload.size();
    }
    last_time = view.timestamp;
    size = view.payload.size();
    ++samples;
  }
  // Only a shortfall is counted here, clamped to zero: 10 expected and 8 recorded gives 2.
  const std::uint64_t missing = expected_count && *expected_count > samples ? *expected_count - samples : 0;
  const double seconds = static_cast<double>(last_time - first_time) / 1e9;
  // Timestamps are taken as nanoseconds; one frame, or equal first and last times, leaves both
  // rates at 0.
  const double rate = seconds > 0 ? static_cast<double>(samples - 1) / seconds : 0;
  const double megabytes = seconds > 0 ? static_cast<double>(bytes_after_first) / seconds / 1e6 : 0;
  std::printf("recorded size=%llu samples=%llu missing=%llu out_of_order=%llu seconds=%.3f samples_per_s=%.0f "
              "MB_per_s=%.2f\n",
              static_cast<unsigned long long>(size), static_cast<unsigned long long>(samples),
              static_cast<unsigned long long>(missing), static_cast<unsigned long long>(out_of_order), seconds, rate,
              megabytes);
  // Comparing samples with the expected count also rejects surplus frames, which missing cannot
  // show.
  const bool whole = samples > 0 && missing == 0 && out_of_order == 0 &&
                     (!expected_count || samples == *expected_count);
  return whole ? 0 : 1;
}

}  // namespace trellic_bench::bridge
