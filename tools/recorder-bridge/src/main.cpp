#include <iostream>
#include <string>
#include <vector>

#include "tools/recorder-bridge/src/bridge.hpp"
#include "tools/recorder-bridge/src/live_reader_runtime.hpp"

namespace trellic_recorder_bridge {

int main(std::span<const std::string> args) {
  LiveReaderRuntime runtime;
  SystemClock clock;
  return run(args, runtime, clock, std::cout, std::cerr);
}

}  // namespace trellic_recorder_bridge

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return trellic_recorder_bridge::main(args);
}
