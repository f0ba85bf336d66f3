#pragma once

// The error of opening and configuring a socket: a kind that callers branch
// on, the system's error number when there is one, and an optional static text.

#include <cstdint>
#include <string>

namespace trellic_transport_udp::io_error {

enum class IoErrorKind : std::uint8_t {
  AddrInUse,
  AddrNotAvailable,
  InvalidInput,
  Other,
};

struct IoError {
  IoErrorKind kind;
  int os_code = 0;             // errno, 0 when the error is our own
  const char* text = nullptr;  // static; set when the error is our own

  // Classifies a system error number.
  static IoError from_errno(int code);
  static IoError own(IoErrorKind kind, const char* text) { return {.kind = kind, .text = text}; }

  // "cannot set a 0 duration timeout", or the system's text with its number:
  // "Address already in use (os error 98)".
  std::string message() const;
};

}  // namespace trellic_transport_udp::io_error
