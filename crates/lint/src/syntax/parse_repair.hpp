#pragma once

// Valid Rust that the pinned grammar rejects. A file that does not parse is
// parsed again from a shadow copy of its text in which such spots are
// rewritten. Every rewrite keeps the length of the text and each byte's line,
// so the shadow's tree reads the original text at the original positions:
// node texts and positions stay those of the file.
//
// What is rewritten (in the shadow only):
// - `try!` (2015 edition) becomes an ordinary macro name;
// - `&raw` where raw is a variable (not `&raw const` or `&raw mut`) becomes a
//   reference to an ordinary name;
// - `~`, and a `$` that starts no metavariable or repetition, become `@`, a
//   token that macro rules take in the same places;
// - at a parse error: the where clause of a unit struct
//   (`struct S where u8: Copy;`), and an attribute inside the erroneous
//   construct or right after it (`#[cfg(x)]` on a field of a struct
//   pattern), become blanks.
// The last two remove text that the lints then do not see; both happen only
// in files that would otherwise not be linted at all.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trellic_lint::syntax {

// The shadow with the token rewrites applied all over the text.
std::string rewrite_rejected_tokens(std::string_view source);

// Blanks what the grammar rejects at the parse error that spans
// [error_start, error_end) of `shadow`; false when nothing there is known.
bool blank_rejected_construct(std::string& shadow, std::size_t error_start, std::size_t error_end);

}  // namespace trellic_lint::syntax
