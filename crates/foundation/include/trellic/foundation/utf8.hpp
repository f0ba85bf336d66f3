#pragma once

// UTF-8 decoding: one sequence decoder behind strict validation, lossy
// conversion and the decoding of a scalar at either end of a text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trellic_foundation {

// Strict UTF-8: rejects overlong forms, surrogates and code points above
// U+10FFFF. Embedded NUL bytes are valid.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::string_view text);

// The offset of the first byte that starts no well-formed sequence, or
// nothing when all of `bytes` is strict UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// How lossy conversion replaces ill-formed bytes.
enum class LossyReplacement : std::uint8_t {
  kMaximalSubpart,  // one U+FFFD per maximal subpart of an ill-formed sequence
  kEachByte,        // one U+FFFD per byte that starts no well-formed sequence
};

// The bytes as UTF-8 text, ill-formed bytes replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes,
                          LossyReplacement replacement = LossyReplacement::kMaximalSubpart);

}  // namespace trellic_foundation

namespace trellic_foundation::utf8 {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct DecodedScalar {
  char32_t value = 0;
  std::size_t length = 0;  // bytes the scalar occupies in the text
  bool well_formed = true;  // false: value is U+FFFD standing in for ill-formed bytes
};

// The sequence at the start of a non-empty text. An ill-formed one decodes as
// U+FFFD spanning its maximal subpart: the lead byte and the continuation
// bytes that still fit it, at least one byte. Lossy conversion replaces
// exactly that span, so each ill-formed run costs one U+FFFD per subpart.
DecodedScalar decode_sequence(std::string_view text);

// The first scalar of a non-empty text. Meant for text that was checked to be
// UTF-8; an ill-formed sequence still decodes, as U+FFFD spanning one byte, so
// no input can read past the text.
DecodedScalar decode_first(std::string_view text);

// The last scalar of a non-empty text, ill-formed bytes treated as in
// decode_first.
DecodedScalar decode_last(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_scalar(std::string& out, char32_t scalar);

}  // namespace trellic_foundation::utf8
