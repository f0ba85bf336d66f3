// How fast trellic-recorder-bridge records without losing a sample: a reliable
// writer in this process publishes to the bridge at rising rates, 64-byte and
// 8-KiB samples, half a second per step, and the recording is counted per
// step afterwards. Starts participants, so run it in a namespace of its own:
//   scripts/netns-run build/release/bench/bridge/bridge_rate
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "crates/foundation/src/endian.hpp"
#include "crates/recorder/src/reader.hpp"
#include "crates/trellic-c/src/handles.hpp"
#include "tools/recorder-bridge/tests/background_program.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSizes[] = {64, 8192};
constexpr std::uint32_t kRates[] = {2'000, 5'000, 10'000, 20'000, 50'000, 100'000};
constexpr auto kStepLength = 500ms;
constexpr auto kDrainPause = 1s;

struct Step {
  std::size_t size;
  std::uint32_t rate;
  std::uint32_t sent = 0;
  double seconds = 0;
  std::set<std::uint32_t> recorded;  // sequence numbers found in the file
};

// Publishes `rate` samples a second for one step; each names its step and
// number in its first eight bytes.
void publish(const trellic::TrellicWriter* writer, std::uint32_t step_index, Step& step) {
  const std::uint32_t count = static_cast<std::uint32_t>(step.rate * std::chrono::duration<double>(kStepLength).count());
  std::vector<std::uint8_t> payload(step.size, 0);
  trellic_foundation::endian::store<std::uint32_t>(payload.data(), step_index, true);
  const auto start = Clock::now();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(1'000'000'000ull * i / step.rate));
    trellic_foundation::endian::store<std::uint32_t>(payload.data() + 4, i, true);
    if (trellic_writer_write(writer, payload.data(), payload.size()) == 0) ++step.sent;
  }
  step.seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("bridge_rate_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "rate.trlcrec").string();
  trellic_recorder_bridge::testing::BackgroundProgram bridge(
      {BRIDGE_PATH, "--out", out, "--domain", "3", "--topic", "bench:Bytes"}, (dir / "bridge.err").string());
  if (!bridge.wait_for_line("recording... (Ctrl-C zum stoppen)", 20s)) {
    std::fprintf(stderr, "bridge did not start:\n%s", bridge.out().c_str());
    return 1;
  }
  trellic::TrellicRuntime* runtime = trellic_runtime_create(3);
  trellic::TrellicWriter* writer = runtime ? trellic_writer_create(runtime, "bench", "Bytes", 1) : nullptr;
  if (writer == nullptr || trellic_writer_wait_for_matched(writer, 1, 15'000) != 0) {
    std::fprintf(stderr, "no writer matched with the bridge\n");
    return 1;
  }
  // The reader learns of the writer through discovery too.
  std::this_thread::sleep_for(1s);

  std::vector<Step> steps;
  for (std::size_t size : kSizes) {
    for (std::uint32_t rate : kRates) steps.push_back({.size = size, .rate = rate});
  }
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    publish(writer, i, steps[i]);
    std::this_thread::sleep_for(kDrainPause);
  }
  bridge.send(SIGINT);
  if (!bridge.wait(30s)) {
    std::fprintf(stderr, "bridge did not stop\n");
    return 1;
  }
  // The writer handle has no release of its own; the participant ends with
  // the process.

  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  trellic_recorder::reader::RecordReader reader(bytes);
  if (!reader.parse_header()) {
    std::fprintf(stderr, "recording has no header\n");
    return 1;
  }
  for (auto frame = reader.next_frame_view(); frame && *frame; frame = reader.next_frame_view()) {
    const auto payload = (*frame)->payload;
    if (payload.size() < 8) continue;
    const std::uint32_t step = trellic_foundation::endian::load_le<std::uint32_t>(payload.data());
    if (step < steps.size()) steps[step].recorded.insert(trellic_foundation::endian::load_le<std::uint32_t>(payload.data() + 4));
  }
  std::filesystem::remove_all(dir);

  std::printf("%8s %10s %12s %10s %10s\n", "size", "target/s", "achieved/s", "sent", "recorded");
  for (const Step& step : steps) {
    std::printf("%8zu %10u %12.0f %10u %10zu\n", step.size, step.rate, step.sent / step.seconds, step.sent,
                step.recorded.size());
  }
  for (std::size_t size : kSizes) {
    double best = 0;
    for (const Step& step : steps) {
      if (step.size == size && step.sent > 0 && step.recorded.size() == step.sent) {
        best = std::max(best, step.sent / step.seconds);
      }
    }
    std::printf("%zu-byte samples: every sample recorded up to %.0f samples/s (%.2f MB/s)\n", size, best,
                best * static_cast<double>(size) / 1e6);
  }
  return 0;
}
