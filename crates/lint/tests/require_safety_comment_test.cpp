/*
 * Tests the lint that requires a reason before unsafe code. Unsafe blocks and unsafe impls need a
 * "// SAFETY: <text>" comment right above them, and free unsafe functions may instead have a
 * rustdoc "# Safety" section. Each case lists its expected findings with 1-based positions and one
 * of three fixed messages. The last test shows that the crate's class makes no difference.
 */
#include <gtest/gtest.h>

#include "lints/require_safety_comment.hpp"
#include "lint_test_support.hpp"

namespace {

using trellic_lint::testing::findings_of;

// These messages are appended to "LINE:COLUMN", hence the leading space.
const std::string kBlock = " unsafe-Block ohne `// SAFETY:`-Kommentar in der Zeile davor";
const std::string kImpl = " unsafe impl ohne `// SAFETY:`-Kommentar in der Zeile davor";
const std::string kFn = " unsafe fn ohne `// SAFETY:`-Kommentar oder rustdoc `# Safety`-Section";

struct Case {
  const char* what;
  const char* source;
  std::vector<std::string> findings;
};

TEST(RequireSafetyComment, AcceptsOnlyAReasonedSafetyCommentRightAbove) {
  // The rules the cases show: the upward search passes over plain //, /// and //! lines, and a
  // blank line, a block comment or the code line itself ends it. The nearest SAFETY line decides,
  // and it must read exactly "// SAFETY:" followed by some non-blank text. Attribute lines break
  // the search for an impl but not the doc-section check of an unsafe fn. One or two #, followed
  // by exactly "Safety", pass. In "const X: u8 = unsafe { 1 };" the block is reported at column
  // 15, where unsafe begins.
  const Case cases[] = {
      {"a reasoned SAFETY comment right above", "fn f() {\n    // SAFETY: p is valid\n    unsafe { *p };\n}\n", {}},
      {"plain comment lines between are stepped over",
       "fn f() {\n    // SAFETY: p is valid\n    //\n    /// doc\n    //! inner\n    // more\n    unsafe { *p };\n}\n", {}},
      {"a blank line ends the search", "fn f() {\n    // SAFETY: p is valid\n\n    unsafe { *p };\n}\n",
       {"4:5" + kBlock}},
      {"an empty SAFETY line fails even with a complete one higher up",
       "fn f() {\n    // SAFETY: fine\n    // SAFETY:   \n    unsafe { *p };\n}\n", {"4:5" + kBlock}},
      {"a SAFETY line without the blank is an ordinary comment",
       "fn f() {\n    //SAFETY: x\n    unsafe { *p };\n}\n", {"3:5" + kBlock}},
      {"lower case and a missing colon do not count", "fn f() {\n    // Safety: x\n    // SAFETY x\n    unsafe {}\n}\n",
       {"4:5" + kBlock}},
      {"a block comment ends the search", "fn f() {\n    /* SAFETY: x */\n    unsafe { *p };\n}\n", {"3:5" + kBlock}},
      {"a comment at the end of the block's own line does not count", "fn f() {\n    unsafe { *p }; // SAFETY: x\n}\n",
       {"2:5" + kBlock}},
      {"an unsafe block on line 1", "const X: u8 = unsafe { 1 };\n", {"1:15" + kBlock}},
      {"the line right above the block is examined, not the statement's first line",
       "fn f() {\n    call(\n        // SAFETY: ok\n        unsafe { g() },\n        unsafe { h() },\n    );\n}\n",
       {"5:9" + kBlock}},
      {"two blocks on one line fail alike, each at its own column", "fn f() {\n    let a = (unsafe { 1 }, unsafe { 2 });\n}\n",
       {"2:14" + kBlock, "2:28" + kBlock}},
      {"an attribute line between comment and unsafe impl fails",
       "// SAFETY: S is plain data\n#[allow(x)]\nunsafe impl Send for S {}\n", {"3:1" + kImpl}},
      {"an unsafe fn passes with a Safety doc section despite the attribute line",
       "// SAFETY: x\n/// # Safety\n#[inline]\npub unsafe fn f() {}\n", {}},
      {"doc section headings that pass and that fail",
       "///   ## Safety\nunsafe fn a() {}\n/// # SAFETY\nunsafe fn b() {}\n#[doc = \"# Safety\"]\nunsafe fn c() {}\n"
       "/// # safety\nunsafe fn d() {}\n/// ### Safety\nunsafe fn e() {}\n/// Safety:\nunsafe fn g() {}\n",
       {"8:1" + kFn, "10:1" + kFn, "12:1" + kFn}},
      {"an inner doc comment of the body is no Safety section", "unsafe fn f() {\n    //! # Safety\n}\n", {"1:1" + kFn}},
      {"an unsafe fn's finding comes before those of blocks in its body",
       "pub unsafe fn f() {\n    unsafe { g() }\n}\n", {"1:5" + kFn, "2:5" + kBlock}},
      {"unsafe methods, trait declarations and unsafe traits are not examined, blocks inside methods are",
       "impl S {\n    unsafe fn m(&self) {\n        unsafe { g() }\n    }\n}\ntrait T { unsafe fn d(); }\nunsafe trait U {}\n",
       {"3:9" + kBlock}},
      {"unsafe code inside macro arguments and macro definitions is not examined",
       "fn f() { let v = vec![unsafe { g() }]; }\nmacro_rules! m { () => { unsafe { g() } }; }\n", {}},
      {"nested free functions inside a block are free", "fn f() {\n    unsafe fn inner() {}\n}\n", {"2:5" + kFn}},
  };
  // Methods, trait declarations and unsafe traits produce no function finding, but blocks inside
  // method bodies are still checked.
  const trellic_lint::lints::require_safety_comment::RequireSafetyComment lint;
  // Each case gets its own findings_of call, so a failure names the case through its description.
  for (const auto& c : cases) {
    EXPECT_EQ(findings_of(lint, {.source = c.source}), c.findings) << c.what;
  }
}

// Unlike the Safe-only lints, this one reports under no class and under Tooling alike.
TEST(RequireSafetyComment, ChecksCratesOfEveryClassAlike) {
  const trellic_lint::lints::require_safety_comment::RequireSafetyComment lint;
  for (const auto classification : {std::optional<trellic_lint::Classification>{},
                                    std::optional{trellic_lint::Classification::Tooling}}) {
    // In "fn f() { unsafe {} }" the unsafe keyword is at column 10.
    EXPECT_EQ(findings_of(lint, {.source = "fn f() { unsafe {} }\n", .classification = classification}),
              std::vector<std::string>{"1:10" + kBlock});
  }
}

}  // namespace
