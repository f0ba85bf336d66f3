// Writes the replay tool's test recordings into the given directory:
//   make_replay_fixtures tools/replay/tests/fixtures
#include <cstdio>
#include <fstream>

#include "fixtures.hpp"

int main(int argc, char** argv) {
  // Exactly one argument, the output directory, is taken. Any other count prints usage and exits
  // with 2, distinct from the 1 used for a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_replay_fixtures DIR\n");
    return 2;
  }
  for (const auto& fixture : trellic_replay::fixtures::all()) {
    const std::string path = std::string(argv[1]) + "/" + fixture.name;
    // trunc replaces any earlier file of the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(fixture.bytes.data()), static_cast<std::streamsize>(fixture.bytes.size()));
    // A failed open also leaves the stream bad, so this one check covers a missing directory as
    // well as a failed write, and it stops at the first failing fixture.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
