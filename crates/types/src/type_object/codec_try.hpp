#pragma once

// Early return for codecs built on std::expected: the first error of a nested
// read or write ends the caller with that same error.

#include <expected>
#include <utility>

// Evaluates `expr`; on error returns it, otherwise moves the value into `target`.
#define TRELLIC_TYPES_READ(target, expr)                                  \
  do {                                                                    \
    auto trellic_types_result_ = (expr);                                  \
    if (!trellic_types_result_) {                                         \
      return std::unexpected(std::move(trellic_types_result_).error());   \
    }                                                                     \
    (target) = std::move(*trellic_types_result_);                         \
  } while (0)

// Evaluates `expr` that yields no value; on error returns it.
#define TRELLIC_TYPES_CHECK(expr)                                         \
  do {                                                                    \
    auto trellic_types_result_ = (expr);                                  \
    if (!trellic_types_result_) {                                         \
      return std::unexpected(std::move(trellic_types_result_).error());   \
    }                                                                     \
  } while (0)
