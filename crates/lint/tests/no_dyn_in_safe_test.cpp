/*
 * Tests the lint that flags trait-object types in crates classed Safe. Each case parses a snippet
 * under the default Safe classification and compares the findings, in order, against "LINE:COLUMN"
 * plus one fixed message. The second test shows that other classes, a missing class and a file
 * carrying the allow marker produce nothing.
 */
#include <gtest/gtest.h>

#include "lints/no_dyn_in_safe.hpp"
#include "lint_test_support.hpp"

namespace {

using trellic_lint::Classification;
using trellic_lint::testing::findings_of;

// Starts with a space so that it can be appended directly to a "LINE:COLUMN" prefix.
const std::string kMessage =
    " `dyn Trait` in SAFE-Crate; nutze konkrete Generics oder markiere Datei mit `trellic-lint: allow no_dyn_in_safe`";

struct Case {
  const char* what;
  const char* source;
  std::vector<std::string> findings;
};

// Columns are 1-based and point at the dyn keyword. In "    e: Box<dyn", four spaces and "e: Box<"
// come before it, so the finding is at column 12.
TEST(NoDynInSafe, ReportsEveryTraitObjectTypeOfASafeCrate) {
  const Case cases[] = {
      {"a boxed trait object with extra bounds, once, at dyn",
       "struct S {\n    e: Box<dyn Error + Send + Sync>,\n}\n", {"2:12" + kMessage}},
      {"the outer trait object before the one in its arguments", "fn f(g: &dyn Fn(&dyn Any)) {}\n",
       {"1:10" + kMessage, "1:18" + kMessage}},
      {"bounds joined by + without dyn at the first bound; a bare path is none",
       "type A = Box<Read + Send>;\ntype B = Box<Read>;\n", {"1:14" + kMessage}},
      {"impl Trait is none; dyn inside Box is one",
       "fn f(x: impl Iterator<Item = u8>) -> impl Iterator<Item = u8> + Send { x }\nfn g() -> Box<dyn Iterator<Item = u8>> {}\n",
       {"2:15" + kMessage}},
      {"an impl block for dyn Trait", "impl dyn MyTrait {}\n", {"1:6" + kMessage}},
      {"trait objects inside macro tokens are not seen",
       "macro_rules! m { () => { Box<dyn A> }; }\nfn f() { let v = vec![Box::new(1) as Box<dyn A>]; }\n", {}},
      {"test code is not exempt; column 1 at the start of a line",
       "#[test]\nfn t() {\n    let x: &\ndyn A = &1;\n}\n", {"4:1" + kMessage}},
      {"casts, turbofish and let statements",
       "fn f() {\n    let a = &1 as &dyn A;\n    g::<Box<dyn B>>();\n}\n", {"2:20" + kMessage, "3:13" + kMessage}},
  };
  const trellic_lint::lints::no_dyn_in_safe::NoDynInSafe lint;
  // Only the source is set, so every case runs with the Safe classification and the default lib.rs
  // path from SnippetFile.
  for (const auto& c : cases) EXPECT_EQ(findings_of(lint, {.source = c.source}), c.findings) << c.what;
}

// Only Safe is checked; an absent class, Standard, Comfort and Tooling all leave the same trait
// object unreported.
TEST(NoDynInSafe, LeavesOtherClassesAndMarkedFilesAlone) {
  const trellic_lint::lints::no_dyn_in_safe::NoDynInSafe lint;
  const char* source = "type A = Box<dyn B>;\n";
  for (const auto classification :
       {std::optional<Classification>{}, std::optional{Classification::Standard}, std::optional{Classification::Comfort},
        std::optional{Classification::Tooling}}) {
    EXPECT_TRUE(findings_of(lint, {.source = source, .classification = classification}).empty());
  }
  // The marker still exempts the file when it sits inside a string literal and has other
  // characters pressed against both ends, so the match is on the text anywhere in the file.
  EXPECT_TRUE(findings_of(lint, {.source = "const M: &str = \"xtrellic-lint: allow no_dyn_in_safey\";\ntype A = Box<dyn B>;\n"})
                  .empty());
  // A marker inside an ordinary line comment, with words around it, exempts the file as well.
  EXPECT_TRUE(findings_of(lint, {.source = "// see trellic-lint: allow no_dyn_in_safe here\ntype A = Box<dyn B>;\n"}).empty());
}

}  // namespace
