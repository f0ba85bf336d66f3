// trellic-bridge-rate: the two ends of the recorder bridge benchmark that
// compare.sh runs around trellic-recorder-bridge.
//
//   trellic-bridge-rate pub SIZE COUNT RECORDING
//       our reliable writer: samples 1..COUNT of SIZE bytes as fast as it
//       can, then waits until RECORDING holds the last one.
//   trellic-bridge-rate check RECORDING ours COUNT | peer
//       checks that the recording holds every sample once and in order and
//       prints samples/s and MB/s over its capture times.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "publisher.hpp"
#include "recording_check.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: trellic-bridge-rate pub SIZE COUNT RECORDING | check RECORDING ours COUNT | "
               "check RECORDING peer\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trellic_bench::bridge;
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "pub" && argc == 5) {
    return run_pub(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10), argv[4]);
  }
  if (mode == "check" && argc == 5 && std::string(argv[3]) == "ours") {
    return run_check(argv[2], SampleNumbering::Ours, std::strtoull(argv[4], nullptr, 10));
  }
  if (mode == "check" && argc == 4 && std::string(argv[3]) == "peer") {
    return run_check(argv[2], SampleNumbering::Peer, std::nullopt);
  }
  return usage();
}
