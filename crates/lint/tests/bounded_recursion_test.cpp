/*
 * Checks the bounded-recursion lint by running it over small Rust sources and comparing the exact
 * finding strings it prints. Each finding begins with "line:column" of the function's name, with
 * the column counted from 1. The first test covers which call cycles, markers and test code lead
 * to a finding. The second covers files that are skipped because of their path or a file-wide test
 * attribute.
 */
#include <gtest/gtest.h>

#include "lints/bounded_recursion.hpp"
#include "lint_test_support.hpp"

namespace {

using trellic_lint::testing::findings_of;

// Builds the expected text for a function that calls itself. `at` is its position, e.g. "1:4" for
// "fn walk", where the name starts at character 3 counted from 0.
std::string direct(const std::string& at, const std::string& name) {
  return at + " Funktion `" + name +
         "` ist direkt rekursiv; ergaenze Doc-Kommentar `/// trellic-lint: recursion-depth N` mit erwarteter Tiefe";
}
// Builds the expected text for a function in a two-function cycle. `partner` is the other function
// of the cycle.
std::string via(const std::string& at, const std::string& name, const std::string& partner) {
  return at + " Funktion `" + name + "` ist indirekt rekursiv via `" + partner +
         "`; ergaenze Doc-Kommentar `/// trellic-lint: recursion-depth N` mit erwarteter Tiefe";
}

// One scenario: a label that is printed when the check fails, the Rust text, and the findings in
// the order the lint reports them.
struct Case {
  const char* what;
  const char* source;
  std::vector<std::string> findings;
};

TEST(BoundedRecursion, ReportsSelfCallsAndTwoFunctionCyclesWithoutADepthMarker) {
  // The expected lists show the rules: only a `///` doc marker exempts a function, and only that
  // function. Cycles of three functions are not reported. Calls inside macro arguments are unseen.
  // Functions are matched by bare name, so a path call like `S::new()` inside `fn new` counts as
  // self-recursion.
  const Case cases[] = {
      {"a direct self-call at the function's name", "fn walk(n: u8) {\n    walk(n - 1);\n}\n", {direct("1:4", "walk")}},
      {"a doc marker protects; a plain comment does not",
       "/// trellic-lint: recursion-depth 8\nfn a() { a(); }\n// trellic-lint: recursion-depth 8\nfn b() { b(); }\n",
       {direct("4:4", "b")}},
      {"a two-function cycle names the partner; a partner's marker protects only itself",
       "/// trellic-lint: recursion-depth 4\nfn a() { b(); }\nfn b() { a(); }\nfn c() { d(); }\nfn d() { c(); }\n",
       {via("3:4", "b", "a"), via("4:4", "c", "d"), via("5:4", "d", "c")}},
      {"a three-function cycle goes unreported", "fn a() { b(); }\nfn b() { c(); }\nfn c() { a(); }\n", {}},
      {"methods are not collected; a free function nested in a method is",
       "impl S {\n    fn m(&self) { self.m(); Self::m(self); fn inner() { inner(); } }\n}\n", {direct("2:47", "inner")}},
      {"calls in nested functions count for the enclosing one",
       "fn outer() {\n    fn inner() { outer(); }\n    inner();\n}\n", {direct("1:4", "outer"), via("2:8", "inner", "outer")}},
      {"calls in closures count, calls in macro arguments do not",
       "fn f() { let c = || f(); }\nfn g() { println!(\"{}\", g()); }\n", {direct("1:4", "f")}},
      {"test functions, their nested functions, cfg(test) modules and impls, cfg(not(test)) are exempt",
       "#[test]\nfn t() { t(); fn n() { n(); } }\n#[cfg(test)]\nmod m { fn a() { a(); } }\n"
       "#[cfg(test)]\nimpl S { fn h() { fn x() { x(); } } }\n#[cfg(not(test))]\nfn o() { o(); }\n",
       {}},
      {"two functions of one name: the later one's calls and position",
       "mod a { fn run() { run(); } }\nmod b { fn run() { stop(); } }\nmod c { fn run() { run(); } }\n",
       {direct("3:12", "run")}},
      {"known by name only: a path call of new in new, a path call of step",
       "fn new() -> S { S::new() }\nfn step() { T::go(); }\nfn go() { x::step(); }\n",
       {direct("1:4", "new"), via("2:4", "step", "go"), via("3:4", "go", "step")}},
  };
  const trellic_lint::lints::bounded_recursion::BoundedRecursion lint;
  for (const auto& c : cases) {
    // No classification is given, so only the source decides the findings.
    EXPECT_EQ(findings_of(lint, {.source = c.source, .classification = std::nullopt}), c.findings) << c.what;
  }
}

TEST(BoundedRecursion, SkipsTestDirectoriesAndTestFiles) {
  const trellic_lint::lints::bounded_recursion::BoundedRecursion lint;
  const char* source = "fn f() { f(); }\n";
  // Files under tests, benches or examples directories are exempt, whatever the crate layout above
  // them.
  for (const char* path : {"/ws/a/tests/t.rs", "/ws/a/benches/b.rs", "/ws/examples/a/src/lib.rs"}) {
    EXPECT_TRUE(findings_of(lint, {.source = source, .path = path}).empty()) << path;
  }
  // A file named tests.rs under src is not exempt; only the directory names count.
  EXPECT_EQ(findings_of(lint, {.source = source, .path = "/ws/a/src/tests.rs"}).size(), 1u);
  // An inner `#![cfg(test)]` exempts the whole file.
  EXPECT_TRUE(findings_of(lint, {.source = "#![cfg(test)]\nfn f() { f(); }\n"}).empty());
}

}  // namespace
