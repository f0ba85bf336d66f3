#pragma once

// The participant, writers and readers of the loopback benchmark, driven
// through the C-callable functions as programs drive them, and the sample
// header both sides share.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crates/trellic-c/src/handles.hpp"

namespace trellic_bench {

using Clock = std::chrono::steady_clock;

// Every benchmark sample starts with its sequence number (8 bytes, little
// endian); the rest is filler up to the sample size.
inline constexpr std::size_t kHeaderBytes = 8;
// The sequence number that tells the other side to stop.
inline constexpr std::uint64_t kStopSequence = ~std::uint64_t{0};

std::vector<std::uint8_t> make_sample(std::uint64_t seq, std::size_t size);
std::optional<std::uint64_t> sequence_of(std::span<const std::uint8_t> sample);

// One participant with the endpoints it created; released in reverse order.
class Participant {
 public:
  Participant();
  ~Participant();
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

  bool ok() const { return runtime_ != nullptr; }
  trellic::TrellicWriter* writer(const char* topic);  // reliable
  trellic::TrellicReader* reader(const char* topic);  // reliable

 private:
  trellic::TrellicRuntime* runtime_ = nullptr;
  std::vector<trellic::TrellicWriter*> writers_;
  std::vector<trellic::TrellicReader*> readers_;
};

// Takes the next sample, polling without sleeping until deadline; nothing
// when none came.
std::optional<std::vector<std::uint8_t>> take_until(trellic::TrellicReader* reader, Clock::time_point deadline);

bool write(trellic::TrellicWriter* writer, std::span<const std::uint8_t> sample);

}  // namespace trellic_bench
