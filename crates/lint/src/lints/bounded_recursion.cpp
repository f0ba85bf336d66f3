/*
 * Flags free functions outside test code that call themselves, or that call a function of the same
 * file that calls them back, unless their doc comment holds the recursion-depth marker.
 * FnCollector walks the syntax tree and uses ScopedDepth to skip functions inside cfg(test) impls,
 * modules or functions. For each remaining function it records the name's position, the marker
 * and, through CallCollector, the names it calls. check then visits functions in first-seen order
 * and reports a direct self-call, or else the first callee that calls back. Files in a test
 * directory or with a file-level cfg(test) produce nothing.
 */
#include "lints/bounded_recursion.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "lints/scoped_depth.hpp"
#include "lints/test_code.hpp"
#include "syntax/rust_syntax.hpp"

namespace trellic_lint::lints::bounded_recursion {
namespace {

constexpr std::string_view kMarker = "trellic-lint: recursion-depth";

// Names in the order they were first added, so that findings and the
// partner named in a message do not depend on hashing.
class OrderedNames {
 public:
  // The set's emplace reports whether the name is new, so order_ keeps only a name's first
  // appearance.
  void add(std::string_view name) {
    if (seen_.emplace(name).second) order_.emplace_back(name);
  }
  bool contains(const std::string& name) const { return seen_.contains(name); }
  bool empty() const { return order_.empty(); }
  const std::vector<std::string>& in_order() const { return order_; }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> order_;
};

// Only doc attributes are searched, so the marker in a plain comment does not count. The marker
// may appear anywhere in the doc text, as in "/// trellic-lint: recursion-depth 8".
bool has_depth_marker(const std::vector<syntax::Attribute>& attributes) {
  for (const auto& attribute : attributes) {
    if (attribute.is_doc() && attribute.string_value->find(kMarker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Per-function facts. span is the start of the name, where a finding is placed, and calls holds
// each callee name once, in call order.
struct FnInfo {
  OrderedNames calls;
  syntax::Position span;
  bool has_depth_marker = false;
};

// Gathers the last path segment of every call in a function's body.
class CallCollector {
 public:
  explicit CallCollector(OrderedNames& calls) : calls_(calls) {}

  // The visitor returns true on every node, so calls inside nested blocks and closures are
  // collected too. Only the last path segment is kept, so calls that differ only in their leading
  // segments record the same name.
  void collect(syntax::Node body) {
    syntax::walk(
        body,
        [&](syntax::Node node) {
          if (node.is("call_expression")) {
            if (const auto segments = syntax::path_call_segments(node); segments && !segments->empty()) {
              calls_.add(segments->back().text());
            }
          }
          return true;
        },
        [](syntax::Node) {});
  }

 private:
  OrderedNames& calls_;
};

// Collects the free functions of a file outside test code, by name; a later
// function of the same name replaces an earlier one.
class FnCollector {
 public:
  void collect(syntax::Node root) {
    // The leave callback receives every node, so test_depth_ can close a scope that began at that
    // node.
    syntax::walk(root, [&](syntax::Node node) { return enter(node); }, [&](syntax::Node node) { test_depth_.leave(node); });
  }

  const std::vector<std::string>& names() const { return names_.in_order(); }
  const FnInfo* find(const std::string& name) const {
    const auto found = fns_.find(name);
    return found == fns_.end() ? nullptr : &found->second;
  }

 private:
  // The walk always descends, even into test code; it is the depth counter that keeps test
  // functions out, not pruning.
  bool enter(syntax::Node node) {
    if (node.is("function_item") && syntax::is_free_function(node)) {
      visit_item_fn(node);
    } else if ((node.is("impl_item") || node.is("mod_item")) && has_cfg_test(syntax::item_attributes(node))) {
      test_depth_.enter(node);
    }
    return true;
  }

  void visit_item_fn(syntax::Node function) {
    const auto attributes = syntax::item_attributes(function);
    // A function with cfg(test) raises the depth before the check below, so it and anything nested
    // inside it are skipped.
    if (has_cfg_test(attributes)) test_depth_.enter(function);
    if (test_depth_.depth() > 0) return;
    const syntax::Node name = function.field("name");
    if (name.is_null()) return;
    FnInfo info;
    info.span = name.start();
    info.has_depth_marker = has_depth_marker(attributes);
    CallCollector(info.calls).collect(function.field("body"));
    const std::string key(name.text());
    names_.add(key);
    // A later function with the same name replaces the earlier info, but names_ keeps the name's
    // first place in the order.
    fns_.insert_or_assign(key, std::move(info));
  }

  std::unordered_map<std::string, FnInfo> fns_;
  OrderedNames names_;
  ScopedDepth test_depth_;
};

Diagnostics BoundedRecursion::check(const FileContext& context) const {
  // Whole test files give no findings.
  if (is_in_test_directory(context.path)) return {};
  const syntax::Node root = context.file.root();
  if (has_cfg_test(syntax::file_attributes(root))) return {};

  FnCollector collector;
  collector.collect(root);

  Diagnostics findings;
  const auto report = [&](const std::string& function, const FnInfo& info, const std::string& kind) {
    findings.push_back(diagnostic::at_position(context.path, name(), info.span,
                                               "Funktion `" + function + "` ist " + kind +
                                                   "; ergaenze Doc-Kommentar `/// " + std::string(kMarker) +
                                                   " N` mit erwarteter Tiefe"));
  };
  // Only cycles of one or two functions are found. For example, if f calls g and g calls f and
  // neither is marked, both are reported: f "via g" and g "via f". A longer cycle such as f to g
  // to h and back to f is not followed.
  for (const auto& function : collector.names()) {
    const FnInfo& info = *collector.find(function);
    if (info.has_depth_marker || info.calls.empty()) continue;
    if (info.calls.contains(function)) {
      report(function, info, "direkt rekursiv");
      continue;
    }
    // Callees are tried in call order, and the break keeps it to at most one finding per function.
    for (const auto& callee : info.calls.in_order()) {
      const FnInfo* partner = collector.find(callee);
      if (partner != nullptr && partner->calls.contains(function)) {
        report(function, info, "indirekt rekursiv via `" + callee + "`");
        break;
      }
    }
  }
  return findings;
}

}  // namespace trellic_lint::lints::bounded_recursion
