#include "test_recording.hpp"

#include <fstream>

#include "peer_process.hpp"

namespace trellic_interop {

std::vector<PatternFrame> paced_samples(std::uint32_t topic_idx, std::uint32_t count, std::uint32_t size,
                                        std::int64_t first_ns, std::int64_t interval_ns) {
  std::vector<PatternFrame> frames;
  for (std::uint32_t seq = 1; seq <= count; ++seq) {
    frames.push_back({.topic_idx = topic_idx,
                      .seq = seq,
                      .size = size,
                      .timestamp_ns = first_ns + std::int64_t{seq - 1} * interval_ns});
  }
  return frames;
}

void write_recording(const std::filesystem::path& file, const std::vector<trellic_recorder::format::TopicEntry>& topics,
                     const std::vector<PatternFrame>& frames) {
  trellic_recorder::format::Header header;
  header.participants = {{.name = "interop", .guid = {}}};
  header.topics = topics;
  std::vector<std::uint8_t> bytes;
  header.write(bytes);
  for (const PatternFrame& frame : frames) {
    trellic_recorder::format::Frame{.timestamp = frame.timestamp_ns,
                                    .topic_idx = frame.topic_idx,
                                    .encapsulation = {0x00, 0x01},
                                    .payload = sample_bytes(frame.seq, frame.size)}
        .write(bytes);
  }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace trellic_interop
