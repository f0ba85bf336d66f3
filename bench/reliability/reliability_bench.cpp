// How many samples per second one reliable writer and one reliable reader
// move through the in-process harness on a clean channel: the engine's own
// cost (encoding, fragmenting, reassembling, acknowledging), without sockets.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "trellic/rtps/testing/support/reliability_harness.hpp"

namespace {

using trellic_rtps::reliability_harness::HarnessOptions;
using trellic_rtps::reliability_harness::ReliabilityHarness;

void BM_WriterReaderPair(benchmark::State& state) {
  const auto sample_size = static_cast<std::size_t>(state.range(0));
  const std::uint64_t samples = sample_size > 4096 ? 200 : 5000;
  std::uint64_t delivered = 0;
  for (auto _ : state) {
    ReliabilityHarness harness(HarnessOptions{.samples_per_writer = samples, .sample_size = sample_size});
    const auto result = harness.run(1000000);
    if (!result.complete || !result.violation.empty()) {
      state.SkipWithError("the harness lost or corrupted a sample");
      return;
    }
    delivered += result.delivered;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(delivered * sample_size));
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WriterReaderPair)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
