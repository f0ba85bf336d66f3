#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "live_reader_runtime.hpp"

namespace trellic_recorder_bridge {

int main(std::span<const std::string> args) {
  // At the file-size limit a write must fail with EFBIG, so the session can
  // cut the torn frame off and go on, rather than the signal ending us.
  std::signal(SIGXFSZ, SIG_IGN);
  LiveReaderRuntime runtime;
  SystemClock clock;
  return run(args, runtime, clock, std::cout, std::cerr);
}

}  // namespace trellic_recorder_bridge

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return trellic_recorder_bridge::main(args);
}
