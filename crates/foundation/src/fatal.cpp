/*
 * Reports an unrecoverable error on standard error, flushes it and aborts the process.
 */
#include "trellic/foundation/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace trellic_foundation {

void fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace trellic_foundation
