// trellic-loopback-perf: latency and throughput between two trellic
// processes on one host. compare.sh runs it beside the peer stack's ddsperf.
//
//   trellic-loopback-perf ping SIZE SECONDS | pong SECONDS
//   trellic-loopback-perf pub SIZE SECONDS  | sub SECONDS

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/interop/latency.hpp"
#include "bench/interop/throughput.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: trellic-loopback-perf ping SIZE SECONDS | pong SECONDS | pub SIZE SECONDS | sub SECONDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  if (argc == 4 && (mode == "ping" || mode == "pub")) {
    const auto size = std::strtoull(argv[2], nullptr, 10);
    const double seconds = std::strtod(argv[3], nullptr);
    return mode == "ping" ? trellic_bench::run_ping(size, seconds) : trellic_bench::run_pub(size, seconds);
  }
  if (argc == 3 && (mode == "pong" || mode == "sub")) {
    const double seconds = std::strtod(argv[2], nullptr);
    return mode == "pong" ? trellic_bench::run_pong(seconds) : trellic_bench::run_sub(seconds);
  }
  return usage();
}
