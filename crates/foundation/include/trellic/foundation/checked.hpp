/*
 * Wraps the compiler's overflow-checking builtins, which compute the exact result and report
 * whether it fits in T. add, sub and mul return nothing on overflow, while the saturating forms
 * clamp to the bound the exact result went past.
 */
#pragma once

// Integer arithmetic that never overflows: signed overflow is undefined in
// C++, and statistics counters saturate instead of wrapping.

#include <concepts>
#include <limits>
#include <optional>

namespace trellic_foundation::checked {

template <std::integral T>
constexpr std::optional<T> add(T a, T b) {
  T out;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

template <std::integral T>
constexpr std::optional<T> sub(T a, T b) {
  T out;
  if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
  return out;
}

template <std::integral T>
constexpr std::optional<T> mul(T a, T b) {
  T out;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

template <std::integral T>
constexpr T saturating_add(T a, T b) {
  T out;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // Signed addition overflows only when both operands share a sign, so b's sign gives the
  // direction: for int8_t, 100 + 100 gives 127 and -100 + -100 gives -128.
  if constexpr (std::is_signed_v<T>) {
    return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  } else {
    return std::numeric_limits<T>::max();
  }
}

template <std::integral T>
constexpr T saturating_sub(T a, T b) {
  T out;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  if constexpr (std::is_signed_v<T>) {
    // Only a positive b can push below the minimum: for int8_t, -100 - 100 gives -128, and 100 -
    // (-100) gives 127.
    return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  } else {
    // Unsigned subtraction can only fall below zero, so 3u - 5u gives 0.
    return T{0};
  }
}

template <std::integral T>
constexpr T saturating_mul(T a, T b) {
  T out;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  if constexpr (std::is_signed_v<T>) {
    // An overflowing product is negative exactly when the operand signs differ: for int8_t, -100 *
    // 2 gives -128.
    return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  } else {
    return std::numeric_limits<T>::max();
  }
}

// Adds one to a statistics counter, stopping at the type's maximum.
template <std::integral T>
constexpr void saturating_increment(T& counter) {
  counter = saturating_add<T>(counter, T{1});
}

}  // namespace trellic_foundation::checked
