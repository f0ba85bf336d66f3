#pragma once

// The program trellic-lint: parse the command line, find the workspace,
// run the lints, print every finding and a summary.

#include <ostream>
#include <span>
#include <string>

namespace trellic_lint {

// Runs the program on the arguments after its name; returns the exit status.
int main(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace trellic_lint
