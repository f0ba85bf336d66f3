#pragma once

// Macros of the type-object codecs: early return on the first error of a
// nested read or write, and the declaration of a record's codec.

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

// Declares a record's encoder, decoder and structural equality.
#define TRELLIC_TYPES_CODEC(Type)                                             \
  std::expected<void, EncodeError> encode_into(BufferWriter& writer) const;   \
  static std::expected<Type, DecodeError> decode_from(BufferReader& reader);  \
  friend bool operator==(const Type&, const Type&) = default
