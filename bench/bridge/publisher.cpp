#include "publisher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "../interop/perf_endpoints.hpp"
#include "trellic/foundation/unique_fd.hpp"
#include "trellic/recorder/format.hpp"

namespace trellic_bench::bridge {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMatchWaitMs = 15'000;
// How long the writer waits for the bridge to record its last sample.
constexpr auto kRecordedWait = 60s;
constexpr auto kRecordedPoll = 10ms;

// Whether the recording's last frame is the one of sample `last`: all frames
// of this stream have one size, so it starts that many bytes before the end.
bool ends_with_sample(const std::string& recording, std::size_t size, std::uint64_t last) {
  trellic_foundation::unique_fd::UniqueFd fd(::open(recording.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return false;
  std::vector<std::uint8_t> frame(trellic_recorder::format::kFrameOverhead + size);
  if (static_cast<std::uint64_t>(info.st_size) < frame.size()) return false;
  const off_t start = info.st_size - static_cast<off_t>(frame.size());
  if (::pread(fd.get(), frame.data(), frame.size(), start) != static_cast<ssize_t>(frame.size())) return false;
  const auto payload = std::span<const std::uint8_t>(frame).subspan(trellic_recorder::format::kFrameOverhead);
  return frame[0] == trellic_recorder::format::kFrameMagic && sequence_of(payload) == last;
}

}  // namespace

int run_pub(std::size_t size, std::uint64_t count, const std::string& recording) {
  Participant participant;
  auto* writer = participant.ok() ? participant.writer(kTopic) : nullptr;
  if (writer == nullptr) {
    std::fprintf(stderr, "pub: participant or writer failed\n");
    return 1;
  }
  if (trellic_writer_wait_for_matched(writer, 1, kMatchWaitMs) != 0) {
    std::fprintf(stderr, "pub: the bridge's reader did not match\n");
    return 1;
  }
  const auto written = write_numbered(writer, size, count);
  if (!written) return 1;
  const double writing = *written;
  const std::size_t sample_size = make_sample(0, size).size();
  // The participant stays until the bridge has everything, repairs included.
  const auto deadline = Clock::now() + kRecordedWait;
  bool recorded = ends_with_sample(recording, sample_size, count);
  while (!recorded && Clock::now() < deadline) {
    std::this_thread::sleep_for(kRecordedPoll);
    recorded = ends_with_sample(recording, sample_size, count);
  }
  std::printf("pub size=%zu samples=%llu write_seconds=%.3f cpu_s=%.3f recorded=%s\n", size,
              static_cast<unsigned long long>(count), writing, cpu_seconds(), recorded ? "yes" : "no");
  return recorded ? 0 : 1;
}

}  // namespace trellic_bench::bridge
