#pragma once

// What the two hot-path lints share: the search for their doc markers, the
// walk that knows when it is inside marked code, and the constructor-call
// pattern they report.

#include <optional>
#include <string_view>
#include <utility>

#include "lints/scoped_depth.hpp"
#include "syntax/rust_syntax.hpp"

namespace trellic_lint::lints::hot_path {

// Whether `text` holds `marker` as a whole word: an occurrence counts when
// the text ends after it or the next byte is not an ASCII letter, digit,
// "_" or "-".
bool contains_whole_word(std::string_view text, std::string_view marker);

// Whether a doc attribute of `item` satisfies `holds_marker` on its text.
template <class HoldsMarker>
bool doc_holds_marker(syntax::Node item, HoldsMarker&& holds_marker) {
  for (const auto& attribute : syntax::item_attributes(item)) {
    if (attribute.is_doc() && holds_marker(std::string_view(*attribute.string_value))) return true;
  }
  return false;
}

// A call of TYPE::FUNCTION (the last two segments of a called path), with
// both names as written.
std::optional<std::pair<std::string_view, std::string_view>> constructor_call(syntax::Node call_expression);

// Walks the file and hands `rule` every node while the walk is inside a
// free function or module item whose doc attributes satisfy `marks`.
template <class Marks, class Rule>
void walk_hot_code(syntax::Node root, Marks&& marks, Rule&& rule) {
  ScopedDepth hot_depth;
  syntax::walk(
      root,
      [&](syntax::Node node) {
        const bool item = (node.is("function_item") && syntax::is_free_function(node)) || node.is("mod_item");
        if (item && marks(node)) hot_depth.enter(node);
        if (hot_depth.depth() > 0) rule(node);
        return true;
      },
      [&](syntax::Node node) { hot_depth.leave(node); });
}

}  // namespace trellic_lint::lints::hot_path
