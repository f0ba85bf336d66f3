#include "os_error.hpp"

#include <cstring>

namespace trellic_chaos {

std::string os_error_text(int code) {
  char buffer[128];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* description = strerror_r(code, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(code) + ")";
}

}  // namespace trellic_chaos
