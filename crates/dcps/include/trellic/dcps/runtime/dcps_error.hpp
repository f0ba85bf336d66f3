#pragma once

// The error of the runtime's operations. Programs only test for failure: the
// C-callable functions turn every error into a null handle or -1, so no text
// is ever shown. The texts name the step that failed, for debugging.

#include <cstdint>
#include <string>

namespace trellic_dcps::dcps_error {

enum class DcpsErrorKind : std::uint8_t {
  BadParameter,  // static text
  Internal,      // static text; a poisoned lock or a thread that cannot start
  Transport,     // static text; the socket step of start that failed
  Encode,        // owned text
};

struct DcpsError {
  DcpsErrorKind kind;
  std::string text;

  static DcpsError bad_parameter(const char* text) { return {DcpsErrorKind::BadParameter, text}; }
  static DcpsError internal(const char* text) { return {DcpsErrorKind::Internal, text}; }
  static DcpsError transport(const char* text) { return {DcpsErrorKind::Transport, text}; }
  static DcpsError encode(std::string text) { return {DcpsErrorKind::Encode, std::move(text)}; }

  friend bool operator==(const DcpsError&, const DcpsError&) = default;
};

}  // namespace trellic_dcps::dcps_error
