#pragma once

// Starts another program with an argument vector (never through a shell),
// with empty standard input, and waits for it while capturing its output.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace trellic_lint::process {

struct CapturedRun {
  bool exited_normally = false;  // false when a signal ended it
  int exit_status = 0;           // meaningful when exited_normally
  std::string out;
  std::string err;

  bool succeeded() const { return exited_normally && exit_status == 0; }
};

enum class RunErrorKind { Start, OutputTooLarge, Wait };

struct RunError {
  RunErrorKind kind;
  std::string text;  // the system error, or what the budget was
};

// Runs `program` (looked up on the search path when it holds no slash) with
// `arguments`. Each captured stream may hold at most `output_budget` bytes;
// a program that prints more is killed and reported as OutputTooLarge.
std::expected<CapturedRun, RunError> run_captured(const std::string& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::size_t output_budget);

}  // namespace trellic_lint::process
