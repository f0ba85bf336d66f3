/*
 * Reports allocating code inside functions and modules whose doc comments carry the hot-path
 * marker. check first drops files whose text lacks the marker anywhere. Then
 * hot_path::walk_hot_code hands it every node inside a marked item, and the node is matched
 * against three shapes: Type::constructor calls, method calls, and macros named by a single
 * identifier.
 */
#include "lints/no_alloc_in_hot_path.hpp"

#include <algorithm>
#include <array>

#include "lints/hot_path.hpp"

namespace trellic_lint::lints::no_alloc_in_hot_path {
namespace {

constexpr std::string_view kMarker = "trellic-lint: hot-path";
// A call is flagged only when both its type and its constructor are listed. Vec::new and Arc::from
// match, but Vec::len and Foo::new do not.
constexpr std::array<std::string_view, 5> kTypes{"Vec", "Box", "Rc", "Arc", "String"};
constexpr std::array<std::string_view, 3> kConstructors{"new", "with_capacity", "from"};
constexpr std::array<std::string_view, 6> kMethods{"push", "clone", "to_vec", "collect", "to_owned", "to_string"};
constexpr std::array<std::string_view, 2> kMacros{"format", "vec"};

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::ranges::find(names, name) != names.end();
}

// Whole-word matching keeps the longer "trellic-lint: hot-path-realloc-free" marker from also
// switching this lint on, because the byte after "hot-path" there is "-".
bool holds_marker(std::string_view text) { return hot_path::contains_whole_word(text, kMarker); }

}  // namespace

bool has_hot_path_marker(syntax::Node item) { return hot_path::doc_holds_marker(item, holds_marker); }

Diagnostics NoAllocInHotPath::check(const FileContext& context) const {
  // The text search is a cheap filter that spares the tree walk for files that cannot hold a
  // marked item.
  if (!holds_marker(context.source)) return {};
  Diagnostics diagnostics;
  const auto emit = [&](syntax::Position position, const std::string& what) {
    diagnostics.push_back(diagnostic::at_position(context.path, name(), position, "Allokation `" + what + "` im Hot-Path"));
  };
  hot_path::walk_hot_code(context.file.root(), has_hot_path_marker, [&](syntax::Node node) {
    if (node.is("call_expression")) {
      if (const auto constructor = hot_path::constructor_call(node);
          constructor && one_of(constructor->first, kTypes) && one_of(constructor->second, kConstructors)) {
        emit(syntax::expression_start(node), std::string(constructor->first) + "::" + std::string(constructor->second));
      } else if (const auto method = syntax::method_call_name(node); method && one_of(method.text(), kMethods)) {
        emit(method.start(), "." + std::string(method.text()) + "(...)");
      }
    } else if (node.is("macro_invocation")) {
      if (const auto macro = syntax::single_identifier_macro(node); macro && one_of(macro.text(), kMacros)) {
        emit(macro.start(), std::string(macro.text()) + "!(...)");
      }
    }
  });
  return diagnostics;
}

}  // namespace trellic_lint::lints::no_alloc_in_hot_path
