/*
 * Makes an argument fit for an error message, using the escaped form only when the whole argument
 * fails the UTF-8 check.
 */
#include "argument_text.hpp"

#include <cstdio>

#include "trellic/foundation/utf8.hpp"

namespace trellic_perf {

std::string argument_text(std::string_view argument) {
  if (trellic_foundation::is_valid_utf8(argument)) return std::string(argument);
  // Here even a valid multibyte sequence is escaped byte by byte: "b\xff\xc3\xbc" becomes
  // b\xFF\xC3\xBC.
  std::string out;
  for (unsigned char byte : argument) {
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      // Room for four characters such as \xFF and the terminating NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out.append(escaped);
    }
  }
  return out;
}

}  // namespace trellic_perf
