/*
 * Maps a system error number to the IoErrorKind that callers branch on, and renders an IoError as
 * text.
 */
#include "trellic/transport-udp/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace trellic_transport_udp::io_error {

// Any number other than the three listed becomes Other; os_code keeps the number either way.
IoError IoError::from_errno(int code) {
  IoErrorKind kind = IoErrorKind::Other;
  switch (code) {
    case EADDRINUSE: kind = IoErrorKind::AddrInUse; break;
    case EADDRNOTAVAIL: kind = IoErrorKind::AddrNotAvailable; break;
    case EINVAL: kind = IoErrorKind::InvalidInput; break;
    default: break;
  }
  return {.kind = kind, .os_code = code};
}

std::string IoError::message() const {
  // An error made with own has text set and os_code 0, so the system description is never looked
  // up for it.
  if (text != nullptr) return text;
  char buffer[128];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* description = strerror_r(os_code, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(os_code) + ")";
}

}  // namespace trellic_transport_udp::io_error
