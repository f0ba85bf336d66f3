// trellic-loopback-perf: latency and a reliable stream between two trellic
// processes on one host, through trellic.h alone. compare.sh runs it beside
// the peer stack's ddsperf.
//
//   trellic-loopback-perf ping SIZE SECONDS | pong SECONDS
//   trellic-loopback-perf pub SIZE COUNT [RATE_HZ [READERS]] | sub MAX_SECONDS

#include <cstdio>
#include <cstdlib>
#include <string>

#include "latency.hpp"
#include "stream.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: trellic-loopback-perf ping SIZE SECONDS | pong SECONDS | pub SIZE COUNT [RATE_HZ [READERS]] "
               "| sub MAX_SECONDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  if ((argc == 4 && mode == "ping") || ((argc >= 4 && argc <= 6) && mode == "pub")) {
    const auto size = std::strtoull(argv[2], nullptr, 10);
    if (mode == "pub") {
      const double rate_hz = argc >= 5 ? std::strtod(argv[4], nullptr) : 0;
      const auto readers = argc == 6 ? static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)) : 1u;
      return trellic_bench::run_pub(size, std::strtoull(argv[3], nullptr, 10), rate_hz, readers);
    }
    return trellic_bench::run_ping(size, std::strtod(argv[3], nullptr));
  }
  if (argc == 3 && (mode == "pong" || mode == "sub")) {
    const double seconds = std::strtod(argv[2], nullptr);
    return mode == "pong" ? trellic_bench::run_pong(seconds) : trellic_bench::run_sub(seconds);
  }
  return usage();
}
