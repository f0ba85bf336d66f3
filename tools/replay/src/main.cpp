#include <string>
#include <vector>

#include "tools/replay/src/cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return trellic_replay::main(args);
}
