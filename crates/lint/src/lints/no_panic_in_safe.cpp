/*
 * Reports unwrap/expect calls and panic-family macros in Safe-classified crates, leaving test code
 * alone. check gives up early for other classes, for files holding the allow marker, for files
 * under a test directory, and for files whose own attributes mark them as test code. Otherwise
 * syntax::walk drives Visitor: enter raises a ScopedDepth for each test-marked item, and leave
 * lowers it again, so emit can drop findings inside such items.
 */
#include "lints/no_panic_in_safe.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "lints/scoped_depth.hpp"
#include "lints/test_code.hpp"
#include "syntax/rust_syntax.hpp"

namespace trellic_lint::lints::no_panic_in_safe {
namespace {

constexpr std::string_view kAllowMarker = "trellic-lint: allow no_panic_in_safe";
constexpr std::string_view kLint = "dds_no_panic_in_safe";
constexpr std::array<std::string_view, 2> kMethods{"unwrap", "expect"};
constexpr std::array<std::string_view, 4> kMacros{"panic", "todo", "unreachable", "unimplemented"};

bool one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::ranges::find(names, name) != names.end();
}

bool is_test_scope(syntax::Node node) {
  // A test-marked impl block counts as a scope, so everything inside it is exempt as well.
  const bool item = (node.is("function_item") && syntax::is_free_function(node)) || node.is("impl_item") ||
                    node.is("mod_item");
  return item && has_cfg_test(syntax::item_attributes(node));
}

}  // namespace

class Visitor {
 public:
  explicit Visitor(const std::filesystem::path& path) : path_(path) {}

  bool enter(syntax::Node node) {
    if (is_test_scope(node)) test_depth_.enter(node);
    if (node.is("call_expression")) {
      if (const auto method = syntax::method_call_name(node); method && one_of(method.text(), kMethods)) {
        emit(method.start(), "`." + std::string(method.text()) + "(...)`");
      }
    } else if (node.is("macro_invocation")) {
      if (const auto macro = syntax::single_identifier_macro(node); macro && one_of(macro.text(), kMacros)) {
        emit(macro.start(), "`" + std::string(macro.text()) + "!(...)`");
      }
    }
    return true;
  }
  void leave(syntax::Node node) { test_depth_.leave(node); }

  void emit(syntax::Position position, const std::string& what) {
    // Test code is still walked and matched; only this step drops its findings.
    if (test_depth_.depth() > 0) return;
    diagnostics_.push_back(diagnostic::at_position(
        path_, kLint, position,
        what + " in SAFE-Crate; nutze Result/Option oder markiere mit `trellic-lint: allow no_panic_in_safe`"));
  }

  Diagnostics take_diagnostics() { return std::move(diagnostics_); }

 private:
  Diagnostics diagnostics_;
  // This refers to the caller's path, so a Visitor must not outlive the FileContext it was built
  // from.
  const std::filesystem::path& path_;
  ScopedDepth test_depth_;
};

Diagnostics NoPanicInSafe::check(const FileContext& context) const {
  if (context.classification != Classification::Safe) return {};
  if (context.source.find(kAllowMarker) != std::string_view::npos) return {};
  if (is_in_test_directory(context.path)) return {};
  const syntax::Node root = context.file.root();
  // File-level attributes such as #![cfg(test)] exempt the whole file before any walk.
  if (has_cfg_test(syntax::file_attributes(root))) return {};
  Visitor visitor(context.path);
  syntax::walk(root, [&](syntax::Node node) { return visitor.enter(node); },
               [&](syntax::Node node) { visitor.leave(node); });
  return visitor.take_diagnostics();
}

}  // namespace trellic_lint::lints::no_panic_in_safe
