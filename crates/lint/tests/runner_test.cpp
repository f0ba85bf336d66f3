/*
 * Tests the workspace runner end to end. Each test builds a temporary workspace with the fixture,
 * calls apply_cargo_environment and then runner::run on the root. The report's crate count, file
 * count and diagnostics, in their final order, are then checked. One test shows that a failure of
 * the workspace scan comes back unchanged as the run's error.
 */
#include <gtest/gtest.h>

#include "runner.hpp"
#include "workspace_fixture.hpp"

namespace {

using trellic_lint::testing::TempWorkspace;

// A manifest that lists no members gives zero crates, zero files and no diagnostics.
TEST(Runner, AnEmptyWorkspaceHasNoCratesFilesOrFindings) {
  TempWorkspace ws;
  ws.write_workspace_manifest({});
  ws.apply_cargo_environment();
  const auto report = trellic_lint::runner::run({ws.root(), false});
  ASSERT_TRUE(report.has_value()) << report.error().display_chain();
  EXPECT_TRUE(report->diagnostics.empty());
  EXPECT_EQ(report->crates, 0u);
  EXPECT_EQ(report->files, 0u);
}

// crates/empty counts as a crate but adds no files, because its library lies outside src. That
// leaves five files, all in crate a. The expected list puts the missing-classification finding on
// lib.rs first. The other files follow with bad/x.rs before bad.rs, which matches the
// component-wise order the scanner test shows.
TEST(Runner, OrdersFindingsByCrateThenFileAndReportsUnreadableAndUnparsableFiles) {
  TempWorkspace ws;
  ws.write_workspace_manifest({"crates/a", "crates/empty"});
  ws.add_crate("crates/a", "a",
               {{"src/lib.rs", "//! no class here\n"},
                {"src/z.rs", "fn f() { unsafe {} }\n"},
                {"src/b.rs", "fn f() { unsafe {} }\n fn broken( {\n"},
                {"src/bad/x.rs", "fn f() {}\n// \xFF\xFE\n"},
                {"src/bad.rs", "\nunsafe impl Send for S {}\n"}});
  // A library rooted outside src: no source directory is walked.
  ws.write("crates/empty/Cargo.toml", "[package]\nname = \"empty\"\nversion = \"0.1.0\"\n[lib]\npath = \"lib.rs\"\n");
  // This unsafe block would be reported if the file were walked; the expected list shows that it
  // is not.
  ws.write("crates/empty/lib.rs", "fn f() { unsafe {} }\n");
  ws.apply_cargo_environment();

  const auto report = trellic_lint::runner::run({ws.root(), false});
  ASSERT_TRUE(report.has_value()) << report.error().display_chain();
  EXPECT_EQ(report->crates, 2u);
  EXPECT_EQ(report->files, 5u);
  std::vector<std::string> lines;
  for (const auto& finding : report->diagnostics) {
    // The lint id is printed in place of the message so that the order can be checked on its own.
    lines.push_back(finding.path.lexically_relative(ws.root()).string() + ":" + std::to_string(finding.line) + ":" +
                    std::to_string(finding.column) + " " + std::string(finding.lint));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "crates/a/src/lib.rs:1:1 dds_safety_classification_present",
                       "crates/a/src/b.rs:2:2 dds_parse_error",
                       "crates/a/src/bad/x.rs:0:0 dds_io_error",
                       "crates/a/src/bad.rs:2:1 dds_require_safety_comment",
                       "crates/a/src/z.rs:1:10 dds_require_safety_comment",
                   }));
  // b.rs fails on its second line " fn broken( {" at column 2, which is the fn after the leading
  // space.
  EXPECT_EQ(report->diagnostics[1].message, "tree-sitter parse failed: unexpected `fn`");
  // The bytes in bad/x.rs are not valid UTF-8, so the file is reported as unreadable at position
  // 0:0 rather than parsed.
  EXPECT_TRUE(report->diagnostics[2].message.starts_with("konnte Datei nicht lesen: ")) << report->diagnostics[2].message;
}

// No manifest is written here, so the metadata command fails and run returns the scanner's error
// with its full chain.
TEST(Runner, PassesTheScannersErrorOnUnchanged) {
  TempWorkspace ws;
  ws.apply_cargo_environment();
  const auto report = trellic_lint::runner::run({ws.root(), false});
  ASSERT_FALSE(report.has_value());
  EXPECT_TRUE(report.error().display_chain().starts_with("cargo metadata failed for " + ws.root().string() +
                                                         ": `cargo metadata` exited with an error: "))
      << report.error().display_chain();
}

}  // namespace
