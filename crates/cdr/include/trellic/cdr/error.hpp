#pragma once

// Errors of the CDR buffer and of every type-system codec built on it. They
// carry numbers and static reasons but render no message: callers outside the
// type system only test for success.

#include <cstdint>
#include <cstring>

namespace trellic_cdr {

struct EncodeError {
  const char* reason;  // static text

  friend bool operator==(const EncodeError& a, const EncodeError& b) {
    return std::strcmp(a.reason, b.reason) == 0;
  }
};

enum class DecodeErrorKind : std::uint8_t {
  UnexpectedEnd,  // needed, offset
  InvalidUtf8,    // offset
  LimitExceeded,  // value, bound, offset
  Malformed,      // offset, reason
  UnknownKind,    // octet
};

struct DecodeError {
  DecodeErrorKind kind;
  std::uint64_t needed = 0;
  std::uint64_t offset = 0;
  std::uint64_t value = 0;
  std::uint64_t bound = 0;
  const char* reason = nullptr;  // static text, Malformed only
  std::uint8_t octet = 0;        // UnknownKind only

  static DecodeError unexpected_end(std::uint64_t needed, std::uint64_t offset) {
    return {.kind = DecodeErrorKind::UnexpectedEnd, .needed = needed, .offset = offset};
  }
  static DecodeError invalid_utf8(std::uint64_t offset) {
    return {.kind = DecodeErrorKind::InvalidUtf8, .offset = offset};
  }
  static DecodeError limit_exceeded(std::uint64_t value, std::uint64_t bound, std::uint64_t offset) {
    return {.kind = DecodeErrorKind::LimitExceeded, .offset = offset, .value = value, .bound = bound};
  }
  static DecodeError malformed(std::uint64_t offset, const char* reason) {
    return {.kind = DecodeErrorKind::Malformed, .offset = offset, .reason = reason};
  }
  static DecodeError unknown_kind(std::uint8_t octet) {
    return {.kind = DecodeErrorKind::UnknownKind, .octet = octet};
  }

  friend bool operator==(const DecodeError& a, const DecodeError& b) {
    const bool reasons_equal = (a.reason == nullptr || b.reason == nullptr)
                                   ? a.reason == b.reason
                                   : std::strcmp(a.reason, b.reason) == 0;
    return a.kind == b.kind && a.needed == b.needed && a.offset == b.offset && a.value == b.value &&
           a.bound == b.bound && reasons_equal && a.octet == b.octet;
  }
};

}  // namespace trellic_cdr
