#pragma once

// The tree-sitter library this tool links (0.20.7) corrupts its heap on some
// inputs whose parse stack grows past 65535 entries (tens of thousands of
// unclosed brackets or prefix operators). A parse stack entry needs at least
// one byte of a token, so only large files can get there; those are parsed
// once in a child process first, and refused when the child does not come
// back cleanly.

#include <string_view>

namespace trellic_lint::syntax {

// Whether `source` is small enough that the parser cannot reach the broken
// stack depth.
bool is_small_enough_to_parse_directly(std::string_view source);

// Parses `source` in a forked child and tells whether the child ended
// normally. The child writes nothing.
bool parser_survives(std::string_view source);

}  // namespace trellic_lint::syntax
