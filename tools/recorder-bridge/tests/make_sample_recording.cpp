// Writes the sample recording that the end-to-end test and the demo publish:
//   make_sample_recording FILE [FRAMES_PER_TOPIC]
#include <cstdio>
#include <fstream>
#include <string>

#include "sample_recording.hpp"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_sample_recording FILE [FRAMES_PER_TOPIC]\n");
    return 2;
  }
  const std::size_t frames_per_topic = argc == 3 ? std::stoul(argv[2]) : 100;
  const auto bytes = trellic_recorder_bridge::testing::sample_recording(frames_per_topic).bytes();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
