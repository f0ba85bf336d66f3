// Discovery timings between two runtimes of this process: from the start of
// the first runtime until a writer in it and a reader in the second are
// matched both ways, and from the start of the second's shutdown until the
// first has forgotten it. Repeated a few times; prints each run and the median.
// Starts participants, so run it in a namespace of its own:
//   scripts/netns-run build/release/bench/lifecycle/lifecycle_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;
constexpr auto kLimit = 15s;

GuidPrefix prefix_of(std::uint8_t tag, int run) {
  return GuidPrefix{{tag, static_cast<std::uint8_t>(run), 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
}

template <typename Done>
bool wait_for(Done done) {
  const auto deadline = Clock::now() + kLimit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::size_t matched_writers(DcpsRuntime& runtime, const EntityId& reader) {
  return runtime.user_reader_matched_count(reader);
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  std::vector<double> match_ms;
  std::vector<double> forget_ms;
  for (int run = 0; run < kRuns; ++run) {
    const auto started = Clock::now();
    auto a = DcpsRuntime::start(0, prefix_of(0xA0, run), {});
    auto b = DcpsRuntime::start(0, prefix_of(0xB0, run), {});
    if (!a || !b) {
      std::fprintf(stderr, "lifecycle_bench: a runtime did not start\n");
      return 1;
    }
    UserWriterConfig writer_config;
    writer_config.topic_name = "BenchTogether";
    writer_config.type_name = "Probe";
    UserReaderConfig reader_config;
    reader_config.topic_name = "BenchTogether";
    reader_config.type_name = "Probe";
    const auto writer = (*a)->register_user_writer(writer_config);
    const auto reader = (*b)->register_user_reader(reader_config);
    if (!writer || !reader) return 1;
    const bool matched = wait_for(
        [&] { return (*a)->user_writer_matched_count(*writer) == 1 && matched_writers(**b, reader->first) == 1; });
    const double match = milliseconds(Clock::now() - started);

    // The departure leaves once shutdown has joined the threads (the receive
    // threads take up to their one-second time-out to see the stop flag).
    const auto stopped = Clock::now();
    std::thread stopping([&b] { b->reset(); });
    const bool forgotten = wait_for([&] { return (*a)->discovered_participants().empty(); });
    const double forget = milliseconds(Clock::now() - stopped);
    stopping.join();
    std::printf("run %d: %s %.1f ms; %s %.1f ms after shutdown began\n", run + 1,
                matched ? "matched in" : "NOT matched after", match, forgotten ? "forgotten" : "NOT forgotten", forget);
    match_ms.push_back(match);
    forget_ms.push_back(forget);
  }
  std::printf("median: match %.1f ms, forget after shutdown began %.1f ms (%d runs)\n", median(match_ms),
              median(forget_ms), kRuns);
  return 0;
}
