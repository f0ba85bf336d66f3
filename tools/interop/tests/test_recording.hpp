#pragma once

// Recordings that the tests make at run time for trellic-replay --inject:
// frames of the peers' sample pattern, CDR little endian, on the topics
// given.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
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

// Appends a recording's header on these topics to bytes.
void append_header(std::vector<std::uint8_t>& bytes, const std::vector<trellic_recorder::format::TopicEntry>& topics);

// Appends the frame to bytes.
void append_frame(std::vector<std::uint8_t>& bytes, const PatternFrame& frame);

// Writes a recording of the frames, in order, to file.
void write_recording(const std::filesystem::path& file, const std::vector<trellic_recorder::format::TopicEntry>& topics,
                     const std::vector<PatternFrame>& frames);

// The writing end of a named pipe that trellic-replay reads a recording
// from, so that a test decides when each part of it arrives. Closed with the
// object: the replay reads the end of the recording then.
class RecordingPipe {
 public:
  // Opens the named pipe at path once its reader has opened it; open() is
  // false when none did within timeout.
  RecordingPipe(const std::filesystem::path& path, std::chrono::milliseconds timeout);
  ~RecordingPipe();
  RecordingPipe(const RecordingPipe&) = delete;
  RecordingPipe& operator=(const RecordingPipe&) = delete;
  bool open() const { return fd_ >= 0; }

  // Writes all of bytes; false when the reader is gone or did not take them
  // within timeout.
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
};

}  // namespace trellic_interop
