/*
 * Carries one failure of any wire encoder or decoder: kind says which of the other fields mean
 * something, and each factory sets only those, leaving the rest zero or null. Equality follows the
 * same rule, so two errors of one kind compare by that kind's fields alone.
 */
#pragma once

// The error value of every RTPS encoder and decoder.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace trellic_rtps {

enum class WireErrorKind : std::uint8_t {
  Truncated,                 // needed, offset
  BadMagic,                  // magic
  InvalidLocatorKind,        // locator_kind
  Malformed,                 // text (static)
  UnsupportedEncapsulation,  // encapsulation
  Unsupported,               // text (static)
};

struct WireError {
  WireErrorKind kind;
  std::uint64_t needed = 0;
  std::uint64_t offset = 0;
  std::array<std::uint8_t, 4> magic{};
  std::int32_t locator_kind = 0;
  std::array<std::uint8_t, 2> encapsulation{};
  const char* text = nullptr;  // static English text

  static WireError truncated(std::uint64_t needed, std::uint64_t offset) {
    return {.kind = WireErrorKind::Truncated, .needed = needed, .offset = offset};
  }
  static WireError bad_magic(std::array<std::uint8_t, 4> found) {
    return {.kind = WireErrorKind::BadMagic, .magic = found};
  }
  static WireError invalid_locator_kind(std::int32_t kind) {
    return {.kind = WireErrorKind::InvalidLocatorKind, .locator_kind = kind};
  }
  // Stores the pointer as given; the text is not copied, so it has to outlive the error.
  static WireError malformed(const char* text) { return {.kind = WireErrorKind::Malformed, .text = text}; }
  static WireError unsupported_encapsulation(std::array<std::uint8_t, 2> id) {
    return {.kind = WireErrorKind::UnsupportedEncapsulation, .encapsulation = id};
  }
  static WireError unsupported(const char* text) { return {.kind = WireErrorKind::Unsupported, .text = text}; }

  // Rust-like Debug rendering, for logs and test failure output.
  std::string to_string() const;

  // Fields outside the shared kind are ignored, so a Truncated error with some magic set still
  // equals one without.
  friend bool operator==(const WireError& a, const WireError& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case WireErrorKind::Truncated: return a.needed == b.needed && a.offset == b.offset;
      case WireErrorKind::BadMagic: return a.magic == b.magic;
      case WireErrorKind::InvalidLocatorKind: return a.locator_kind == b.locator_kind;
      case WireErrorKind::UnsupportedEncapsulation: return a.encapsulation == b.encapsulation;
      case WireErrorKind::Malformed:
      // Texts compare by content, not by pointer, so equal messages from separate string literals
      // match.
      case WireErrorKind::Unsupported: return std::strcmp(a.text, b.text) == 0;
    }
    // Reached only for a kind value outside the listed enumerators, such as one cast from an
    // unchecked integer.
    return false;
  }
};

}  // namespace trellic_rtps
