#pragma once

// Recordings that the tests make at run time for trellic-replay --inject:
// frames of the peers' sample pattern, CDR little endian, on the topics
// given.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "trellic/recorder/format.hpp"

namespace trellic_interop {

// Sample seq of the peers' pattern with size body bytes, recorded at
// timestamp_ns on the header's topic at topic_idx.
struct PatternFrame {
  std::uint32_t topic_idx = 0;
  std::uint32_t seq = 0;
  std::uint32_t size = 0;
  std::int64_t timestamp_ns = 0;
};

// Samples 1..count with size body bytes on topic_idx, the first at first_ns
// and each next one interval_ns later.
std::vector<PatternFrame> paced_samples(std::uint32_t topic_idx, std::uint32_t count, std::uint32_t size,
                                        std::int64_t first_ns, std::int64_t interval_ns);

// Writes a recording of the frames, in order, to file.
void write_recording(const std::filesystem::path& file, const std::vector<trellic_recorder::format::TopicEntry>& topics,
                     const std::vector<PatternFrame>& frames);

}  // namespace trellic_interop
