/*
 * Reports construction of Vec, Box, Rc and Arc inside functions and modules whose doc comments
 * carry the realloc-free marker. Only the exact (type, constructor) pairs in the table count,
 * compared against the last two segments of the called path. Each match is reported at the start
 * of the call expression.
 */
#include "lints/no_realloc_in_hot_path.hpp"

#include <algorithm>
#include <array>

#include "lints/hot_path.hpp"

namespace trellic_lint::lints::no_realloc_in_hot_path {
namespace {

constexpr std::string_view kMarker = "trellic-lint: hot-path-realloc-free";
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kConstructors{{
    {"Vec", "with_capacity"},
    {"Vec", "new"},
    {"Box", "new"},
    {"Rc", "new"},
    {"Arc", "new"},
}};

// This is a plain substring search, unlike the allocation lint's whole-word check, so text that
// continues right after the marker still counts.
bool holds_marker(std::string_view text) { return text.find(kMarker) != std::string_view::npos; }

}  // namespace

bool has_hot_path_marker(syntax::Node item) { return hot_path::doc_holds_marker(item, holds_marker); }

Diagnostics NoReallocInHotPath::check(const FileContext& context) const {
  if (!holds_marker(context.source)) return {};
  Diagnostics diagnostics;
  hot_path::walk_hot_code(context.file.root(), has_hot_path_marker, [&](syntax::Node node) {
    if (!node.is("call_expression")) return;
    const auto constructor = hot_path::constructor_call(node);
    if (!constructor || std::ranges::find(kConstructors, *constructor) == kConstructors.end()) return;
    diagnostics.push_back(diagnostic::at_position(
        context.path, name(), syntax::expression_start(node),
        "Realloc `" + std::string(constructor->first) + "::" + std::string(constructor->second) +
            "` im Hot-Path (verwende `PoolBuffer<CAP>`)"));
  });
  return diagnostics;
}

}  // namespace trellic_lint::lints::no_realloc_in_hot_path
