/*
 * Reports every trait-object type in files of crates classified as Safe, unless the file's text
 * contains the allow marker anywhere. The walk never prunes, so nested trait objects are each
 * reported.
 */
#include "lints/no_dyn_in_safe.hpp"

#include "syntax/rust_syntax.hpp"

namespace trellic_lint::lints::no_dyn_in_safe {
namespace {

constexpr std::string_view kAllowMarker = "trellic-lint: allow no_dyn_in_safe";
constexpr std::string_view kMessage =
    "`dyn Trait` in SAFE-Crate; nutze konkrete Generics oder markiere Datei mit `trellic-lint: allow no_dyn_in_safe`";

}  // namespace

Diagnostics NoDynInSafe::check(const FileContext& context) const {
  // An empty optional also compares unequal to Safe, so crates with no classification are skipped.
  if (context.classification != Classification::Safe) return {};
  if (context.source.find(kAllowMarker) != std::string_view::npos) return {};
  Diagnostics findings;
  syntax::walk(
      context.file.root(),
      [&](syntax::Node node) {
        if (syntax::is_trait_object(node)) {
          findings.push_back(diagnostic::at_position(context.path, name(), node.start(), std::string(kMessage)));
        }
        return true;
      },
      [](syntax::Node) {});
  return findings;
}

}  // namespace trellic_lint::lints::no_dyn_in_safe
