/*
 * Checks the two hot-path lints by running them over small Rust sources and comparing the exact
 * finding strings. Code counts as hot when it lies inside an item whose `///` doc comment, or
 * whose module's `//!` inner doc, carries the lint's marker. Every line of code nested in that
 * item counts as hot too. A finding is placed at the start of a constructor call, at the name of a
 * method, or at the name of a macro. The column is counted from 1, and the findings appear in the
 * order listed.
 */
#include <gtest/gtest.h>

#include "lints/no_alloc_in_hot_path.hpp"
#include "lints/no_realloc_in_hot_path.hpp"
#include "lint_test_support.hpp"

namespace {

using trellic_lint::testing::findings_of;

// Expected text for an allocation finding; `what` is the reported form, e.g. "Vec::with_capacity",
// ".clone(...)" or "vec!(...)".
std::string alloc(const std::string& at, const std::string& what) { return at + " Allokation `" + what + "` im Hot-Path"; }
// Expected text for a realloc finding, which also names the pool buffer to use in its place.
std::string realloc(const std::string& at, const std::string& what) {
  return at + " Realloc `" + what + "` im Hot-Path (verwende `PoolBuffer<CAP>`)";
}

// One scenario: a label printed on failure, the Rust text, and the expected findings in order.
struct Case {
  const char* what;
  const char* source;
  std::vector<std::string> findings;
};

TEST(NoAllocInHotPath, ReportsAllocationsInsideMarkedItems) {
  // Worked position: in "fn a() { x.clone(); }", "clone" starts at character 11 counted from 0,
  // hence "2:12". A marker only counts when a space, a full stop or the line end follows it.
  // Constructors are reported by their last two path segments, and generics are dropped. For
  // `v.clone().push(1)` the outer push, at 2:20, comes before the clone at 2:12.
  const Case cases[] = {
      {"no marker anywhere: nothing", "fn f() { let v = Vec::with_capacity(8); }\n", {}},
      {"a marker followed by -, a letter, a digit or _ does not count",
       "/// trellic-lint: hot-path-realloc-free\nfn a() { x.clone(); }\n/// trellic-lint: hot-paths\nfn b() { x.clone(); }\n"
       "/// trellic-lint: hot-path_2\nfn c() { x.clone(); }\n",
       {}},
      {"a marker followed by a space, a full stop or the line end counts",
       "/// trellic-lint: hot-path.\nfn a() { x.clone(); }\n/// trellic-lint: hot-path here\nfn b() { y.clone(); }\n",
       {alloc("2:12", ".clone(...)"), alloc("4:12", ".clone(...)")}},
      {"a plain comment and the file's inner doc mark nothing",
       "//! trellic-lint: hot-path\n// trellic-lint: hot-path\nfn f() { x.clone(); }\n", {}},
      {"constructor calls at the call's start, with generics and leading segments left out",
       "/// trellic-lint: hot-path\nfn f() {\n    let v = Vec::with_capacity(8);\n    std::vec::Vec::<u8>::with_capacity(1);\n"
       "    String::from(\"a\"); Rc::new(1); Box::from(x); String::with_capacity(2);\n}\n",
       {alloc("3:13", "Vec::with_capacity"), alloc("4:5", "Vec::with_capacity"), alloc("5:5", "String::from"),
        alloc("5:24", "Rc::new"), alloc("5:36", "Box::from"), alloc("5:50", "String::with_capacity")}},
      {"other constructors, a bare new, qualified self and an uncalled path are not reported",
       "/// trellic-lint: hot-path\nfn f() { HashMap::new(); Box::pin(x); new(); <Vec<u8>>::new(); g(Vec::new); }\n", {}},
      {"methods by exact name, collect with a turbofish",
       "/// trellic-lint: hot-path\nfn f() { v.push(1); s.push_str(\"\"); v.extend(w); m.insert(1); it.collect::<Vec<_>>(); }\n",
       {alloc("2:12", ".push(...)"), alloc("2:66", ".collect(...)")}},
      {"the macros by plain name; macro tokens unseen",
       "/// trellic-lint: hot-path\nfn f() { vec![1]; format!(\"\"); std::format!(\"\"); println!(\"{}\", x.clone()); }\n",
       {alloc("2:10", "vec!(...)"), alloc("2:19", "format!(...)")}},
      {"push on the result of clone: the outer call first", "/// trellic-lint: hot-path\nfn f() { v.clone().push(1); }\n",
       {alloc("2:20", ".push(...)"), alloc("2:12", ".clone(...)")}},
      {"closures, nested functions and impl blocks inside marked code are hot; a marked method is not",
       "/// trellic-lint: hot-path\nfn f() {\n    let c = || x.clone();\n    fn g() { y.clone(); }\n"
       "    impl S { fn h(&self) { z.clone(); } }\n}\nimpl T {\n    /// trellic-lint: hot-path\n    fn m(&self) { w.clone(); }\n}\n",
       {alloc("3:18", ".clone(...)"), alloc("4:16", ".clone(...)"), alloc("5:30", ".clone(...)")}},
      {"every item of a marked module is hot, by inner doc too; test code is not exempt",
       "mod m {\n    //! trellic-lint: hot-path\n    impl S { fn h(&self) { z.clone(); } }\n    #[test]\n    fn t() { vec![1]; }\n}\n",
       {alloc("3:30", ".clone(...)"), alloc("5:14", "vec!(...)")}},
  };
  const trellic_lint::lints::no_alloc_in_hot_path::NoAllocInHotPath lint;
  // Every case runs the same lint object, and the label tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(findings_of(lint, {.source = c.source}), c.findings) << c.what;
}

TEST(NoReallocInHotPath, ReportsFiveConstructorsInsideMarkedItems) {
  // This lint reports only five constructors: Vec::with_capacity, Vec::new, Arc::new, Box::new and
  // Rc::new. "std::sync::Arc::new(1)" is placed at its first segment, 2:10, but named by its last
  // two segments. Attributes written on a call move its start to the first attribute, as with
  // "#[allow(x)]" at 4:5. A marker with extra letters after "realloc-free" still counts here,
  // unlike the rule for the plain hot-path marker.
  const Case cases[] = {
      {"with_capacity at the segment Vec", "/// trellic-lint: hot-path-realloc-free\nfn f() {\n    let v = Vec::with_capacity(64);\n}\n",
       {realloc("3:13", "Vec::with_capacity")}},
      {"a long path at its first segment, a turbofish left out",
       "/// trellic-lint: hot-path-realloc-free\nfn f() { std::sync::Arc::new(1); Vec::<u8>::new(); Box::new(1); Rc::new(1); }\n",
       {realloc("2:10", "Arc::new"), realloc("2:34", "Vec::new"), realloc("2:52", "Box::new"), realloc("2:65", "Rc::new")}},
      {"other constructors, methods and macros are not its business",
       "/// trellic-lint: hot-path-realloc-free\nfn f() { String::new(); Vec::from(x); Box::pin(x); Rc::clone(&r); v.push(1); "
       "v.clone(); vec![1]; format!(\"\"); }\n",
       {}},
      {"the plain hot-path marker is the other lint's; the marker with more letters still counts",
       "/// trellic-lint: hot-path\nfn a() { Vec::new(); }\n/// trellic-lint: hot-path-realloc-freely\nfn b() { Vec::new(); }\n",
       {realloc("4:10", "Vec::new")}},
      {"a plain comment marks nothing", "// trellic-lint: hot-path-realloc-free\nfn f() { Vec::new(); }\n", {}},
      {"nested code is hot, a marked method is not, a marked module makes all hot",
       "/// trellic-lint: hot-path-realloc-free\nfn f() { let c = || Vec::new(); fn g() { Box::new(1); } }\n"
       "impl S {\n    /// trellic-lint: hot-path-realloc-free\n    fn m(&self) { Vec::new(); }\n}\n"
       "/// trellic-lint: hot-path-realloc-free\nmod m { impl S { fn h() { Arc::new(1); } } }\n",
       {realloc("2:21", "Vec::new"), realloc("2:42", "Box::new"), realloc("8:27", "Arc::new")}},
      {"calls inside macros are never seen", "/// trellic-lint: hot-path-realloc-free\nfn f() { dbg!(Vec::new()); }\n", {}},
      {"an attribute written on the call starts it, as an argument and as a statement",
       "/// trellic-lint: hot-path-realloc-free\nfn f() {\n    g(#[a] Box::new(1));\n    #[allow(x)]\n    #[b] Rc::new(2);\n}\n",
       {realloc("3:7", "Box::new"), realloc("4:5", "Rc::new")}},
      {"an outer call before the calls in its arguments",
       "/// trellic-lint: hot-path-realloc-free\nfn f() { Box::new(Vec::new()); }\n",
       {realloc("2:10", "Box::new"), realloc("2:19", "Vec::new")}},
  };
  const trellic_lint::lints::no_realloc_in_hot_path::NoReallocInHotPath lint;
  // Every case runs the same lint object, and the label tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(findings_of(lint, {.source = c.source}), c.findings) << c.what;
}

}  // namespace
