/*
 * Writes one counter sample of 42 and one histogram sample of 150000 ns into the process-wide
 * default registry, both labelled with topic perf.synthetic. It then renders a snapshot of that
 * registry as Prometheus text on standard output.
 */
#include "cmd_monitor.hpp"

#include <cstdio>

#include "trellic/monitor/histogram.hpp"
#include "trellic/monitor/prometheus.hpp"
#include "trellic/monitor/registry.hpp"

namespace trellic_perf {

int cmd_monitor() {
  using trellic_monitor::labels::Labels;
  constexpr const char* kSamplesWritten = "dds_dcps_samples_written_total";
  constexpr const char* kSampleLatency = "dds_dcps_sample_latency_seconds";

  const auto registry = trellic_monitor::registry::DEFAULT_REGISTRY.get();
  registry->set_help(kSamplesWritten, "Synthetisch durch trellic-perf monitor");
  registry->counter(kSamplesWritten, Labels().with("topic", "perf.synthetic"))->add(42);
  registry->histogram(kSampleLatency, Labels().with("topic", "perf.synthetic"))->record_ns(150'000);

  const std::string text = trellic_monitor::prometheus::render_prometheus(registry->snapshot());
  // fwrite writes exactly text.size() bytes and does not depend on a terminating NUL.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace trellic_perf
