#pragma once

// The small recordings that the program's black-box tests run on. They are
// committed under tests/fixtures/ and written by make_replay_fixtures; a test
// checks that the committed files still equal what this code produces.

#include <cstdint>
#include <string>
#include <vector>

namespace trellic_replay::fixtures {

struct Fixture {
  std::string name;  // file name under tests/fixtures/
  std::vector<std::uint8_t> bytes;
};

std::vector<Fixture> all();

}  // namespace trellic_replay::fixtures
