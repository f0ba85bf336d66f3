#pragma once

// The error of the runtime's operations. The C-callable functions turn every
// error into a null handle or -1; the texts name the step that failed (and,
// for a socket, the system's reason), and trellic_runtime_create writes a
// failed start's on standard error.

#include <cstdint>
#include <string>
#include <utility>

namespace trellic_dcps::dcps_error {

enum class DcpsErrorKind : std::uint8_t {
  BadParameter,  // static text
  Internal,      // static text; a poisoned lock or a thread that cannot start
  Transport,     // the socket step of start that failed, then the system's reason
  Encode,        // owned text
};

struct DcpsError {
  DcpsErrorKind kind;
  std::string text;

  static DcpsError bad_parameter(const char* text) { return {DcpsErrorKind::BadParameter, text}; }
  static DcpsError internal(const char* text) { return {DcpsErrorKind::Internal, text}; }
  static DcpsError transport(std::string text) { return {DcpsErrorKind::Transport, std::move(text)}; }
  static DcpsError encode(std::string text) { return {DcpsErrorKind::Encode, std::move(text)}; }

  friend bool operator==(const DcpsError&, const DcpsError&) = default;
};

}  // namespace trellic_dcps::dcps_error
