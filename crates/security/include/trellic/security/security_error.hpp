#pragma once

// The error of the security message and token decoders. Every failure is a
// decoding failure with one fixed text; callers only tell success from
// failure, the text names what was wrong for logs and tests.

#include <cstdint>
#include <cstring>

namespace trellic_security {

enum class SecurityErrorKind : std::uint8_t {
  Decode,  // text (static)
};

struct SecurityError {
  SecurityErrorKind kind = SecurityErrorKind::Decode;
  const char* text = "";

  static SecurityError decode(const char* text) { return {SecurityErrorKind::Decode, text}; }

  friend bool operator==(const SecurityError& a, const SecurityError& b) {
    return a.kind == b.kind && std::strcmp(a.text, b.text) == 0;
  }
};

}  // namespace trellic_security
