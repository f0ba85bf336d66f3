/*
 * Builds the argument list without the program name and runs the command line with a live writer
 * runtime that outlives the run.
 */
#include <string>
#include <vector>

#include "cli.hpp"
#include "live_writer_runtime.hpp"

namespace trellic_replay {

int main(std::span<const std::string> args) {
  LiveWriterRuntime inject_runtime;  // starts a participant only for --inject
  return run(args, inject_runtime);
}

}  // namespace trellic_replay

int main(int argc, char** argv) {
  // When argc is 0 nothing is skipped, and the list stays empty.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return trellic_replay::main(args);
}
