#include <iostream>
#include <string>
#include <vector>

#include "lint_main.hpp"

int main(int argc, char** argv) {
  // Drops the program name. When argc is 0 the range is empty rather than starting past the end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return trellic_lint::main(arguments, std::cout, std::cerr);
}
