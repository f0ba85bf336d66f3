#pragma once

// Runs a program as a black box for tests: feeds standard input, captures
// standard output and standard error, and kills it when it runs too long.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trellic_testing {

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;         // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that ended it, 0 if it exited
  bool timed_out = false;  // killed after the time limit
};

struct ProgramOptions {
  std::string input;
  std::chrono::milliseconds timeout{30000};
  std::optional<std::string> working_directory;
  std::vector<std::string> extra_env;  // "NAME=value" entries added to the environment
};

ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

}  // namespace trellic_testing
