#include <gtest/gtest.h>

#include "lints/no_panic_in_safe.hpp"
#include "lint_test_support.hpp"

namespace {

using trellic_lint::Classification;
using trellic_lint::testing::findings_of;

// Follows the quoted form of the call in each message, for example "`.unwrap(...)`" + kTail.
const std::string kTail = " in SAFE-Crate; nutze Result/Option oder markiere mit `trellic-lint: allow no_panic_in_safe`";

struct Case {
  const char* what;
  const char* source;
  std::vector<std::string> findings;
};

// In the chain case, expect is reported before unwrap because findings follow the walk, which
// visits the outer call first. The counts for "fn f() { a.unwrap().expect(" place unwrap at column
// 12 and expect at column 21.
TEST(NoPanicInSafe, ReportsUnwrapsAndAbortingMacrosOutsideTests) {
  const Case cases[] = {
      {"unwrap at the method name", "fn f() {\n    let v = x.unwrap();\n}\n", {"2:15 `.unwrap(...)`" + kTail}},
      {"look-alike methods and path calls are not method calls",
       "fn f() { x.unwrap_or(1); x.unwrap_or_default(); x.expect_err(\"\"); x.unwrap_unchecked(); Option::unwrap(x); }\n",
       {}},
      {"a chain reports the outer call first", "fn f() { a.unwrap().expect(\"m\"); }\n",
       {"1:21 `.expect(...)`" + kTail, "1:12 `.unwrap(...)`" + kTail}},
      {"the four macros by plain name only",
       "fn f() {\npanic!(\"x\");\ntodo!();\nunreachable!();\nunimplemented!();\nstd::panic!(\"x\");\ncore::unreachable!();\n"
       "assert!(a);\nassert_eq!(a, b);\ndebug_assert!(a);\n}\n",
       {"2:1 `panic!(...)`" + kTail, "3:1 `todo!(...)`" + kTail, "4:1 `unreachable!(...)`" + kTail,
        "5:1 `unimplemented!(...)`" + kTail}},
      {"calls inside macro arguments are not seen", "fn f() { println!(\"{}\", x.unwrap()); }\n", {}},
      {"test functions, cfg(test) modules and impls, cfg(not(test)) functions are exempt",
       "#[test]\nfn t() { x.unwrap(); fn inner() { y.unwrap(); } }\n#[cfg(test)]\nmod m { fn g() { x.unwrap(); } }\n"
       "#[cfg(test)]\nimpl S { fn h(&self) { x.unwrap(); } }\n#[cfg(not(test))]\nfn n() { x.unwrap(); }\n"
       "#[cfg(feature = \"test\")]\nfn o() { x.unwrap(); }\n",
       {}},
      {"a test attribute on a method, a two-segment test attribute and cfg(testing) do not exempt",
       "impl S {\n    #[test]\n    fn m(&self) { x.unwrap(); }\n}\n#[runtime::test]\nasync fn a() { y.unwrap(); }\n"
       "#[cfg(testing)]\nfn b() { z.unwrap(); }\n#[cfg_attr(test, allow(x))]\nfn c() { w.unwrap(); }\n"
       "#[cfg(test\xC3\xA9)]\nfn d() { v.unwrap(); }\n",
       {"3:21 `.unwrap(...)`" + kTail, "6:18 `.unwrap(...)`" + kTail, "8:12 `.unwrap(...)`" + kTail,
        "10:12 `.unwrap(...)`" + kTail, "12:12 `.unwrap(...)`" + kTail}},
      {"a call chain continued on a new line is reported at the name", "fn f() {\n    x\n.unwrap();\n}\n",
       {"3:2 `.unwrap(...)`" + kTail}},
      {"a file that declares itself test code", "#![cfg(test)]\nfn f() { x.unwrap(); }\n", {}},
  };
  // The cases share one lint object; check is called once per case on a fresh context.
  const trellic_lint::lints::no_panic_in_safe::NoPanicInSafe lint;
  for (const auto& c : cases) EXPECT_EQ(findings_of(lint, {.source = c.source}), c.findings) << c.what;
}

// The finding's column is 12 because x sits at column 10 and unwrap starts two columns later.
TEST(NoPanicInSafe, SkipsFilesByClassMarkerAndDirectory) {
  const trellic_lint::lints::no_panic_in_safe::NoPanicInSafe lint;
  const char* source = "fn f() { x.unwrap(); }\n";
  const std::string finding = "1:12 `.unwrap(...)`" + kTail;
  struct PathCase {
    const char* path;
    bool examined;
  };
  // Files under tests, benches or examples are not examined, while src/tests.rs is. A "tests"
  // component above the workspace also stops the check. Doubled slashes and "." components do not
  // hide a src file.
  const PathCase paths[] = {
      {"/ws/crates/a/tests/it.rs", false},    {"/ws/crates/a/benches/b.rs", false},
      {"/ws/crates/a/examples/e.rs", false},  {"/ws/crates/a/src/tests.rs", true},
      {"/home/tests/ws/crates/a/src/lib.rs", false}, {"/ws//crates/./a/src/lib.rs", true},
  };
  for (const auto& p : paths) {
    const auto found = findings_of(lint, {.source = source, .path = p.path});
    // An examined path gives exactly the one unwrap finding; a skipped one gives none.
    EXPECT_EQ(found, p.examined ? std::vector<std::string>{finding} : std::vector<std::string>{}) << p.path;
  }
  // With no class, Standard or Tooling, the unwrap is not reported.
  for (const auto classification :
       {std::optional<Classification>{}, std::optional{Classification::Standard}, std::optional{Classification::Tooling}}) {
    EXPECT_TRUE(findings_of(lint, {.source = source, .classification = classification}).empty());
  }
  // The allow marker works inside a doc comment too.
  EXPECT_TRUE(findings_of(lint, {.source = "/// trellic-lint: allow no_panic_in_safe\nfn f() { x.unwrap(); }\n"}).empty());
}

}  // namespace
