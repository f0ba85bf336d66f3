/*
 * Tests workspace discovery and scanning. locate_workspace_root walks up from a directory to the
 * first manifest whose text mentions a workspace. scan_workspace runs the metadata command, takes
 * the first JSON line of its output and builds one CrateInfo per workspace member, with its
 * directory, lib.rs, class and sorted source files. The fake-cargo scripts make the command fail
 * in each way the scanner reports, or feed it hand-written JSON, or record the arguments it
 * receives.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "runner.hpp"
#include "scanner.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using trellic_lint::Classification;
using trellic_lint::testing::TempWorkspace;

// Makes the expected file lists independent of where the temporary workspace lives.
std::vector<std::string> relative_to(const fs::path& base, const std::vector<fs::path>& paths) {
  std::vector<std::string> relative;
  for (const auto& path : paths) relative.push_back(path.lexically_relative(base).string());
  return relative;
}

TEST(LocateWorkspaceRoot, WalksUpToTheFirstManifestNamingAWorkspace) {
  TempWorkspace ws;
  // The word appears only in a comment, yet the file is accepted as the workspace manifest.
  ws.write("Cargo.toml", "# not a [workspace] yet, but the text counts\n[package]\nname = \"x\"\n");
  ws.add_crate("crates/a", "a", {{"src/lib.rs", ""}});
  EXPECT_EQ(trellic_lint::runner::locate_workspace_root(ws.root() / "crates/a/src").value(), ws.root());
  EXPECT_EQ(trellic_lint::runner::locate_workspace_root(ws.root() / "crates/a").value(), ws.root());

  TempWorkspace plain;
  // The only manifest here names no workspace, and the walk up finds no other.
  plain.write("sub/Cargo.toml", "[package]\n");
  const auto missing = trellic_lint::runner::locate_workspace_root(plain.root() / "sub");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display_chain(), "kein Workspace-Cargo.toml gefunden ab " + (plain.root() / "sub").string());

  TempWorkspace unreadable;
  // A directory named Cargo.toml exists but cannot be read, so the error is a read failure with
  // one cause instead of a continued search.
  fs::create_directories(unreadable.root() / "Cargo.toml");  // exists, but cannot be read as a file
  const auto failed = trellic_lint::runner::locate_workspace_root(unreadable.root());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "read " + (unreadable.root() / "Cargo.toml").string());
  EXPECT_EQ(failed.error().causes().size(), 1u);
}

// In the expected list, src/a/b.rs comes before src/a.rs, so paths are ordered by component, and
// "a" sorts before "a.rs". Sources under examples and tests are listed. Those under benches,
// build.rs, an upper-case .RS, a bare ".rs" and a directory named dir.rs are left out. A symlinked
// file counts and a symlinked directory is not entered.
TEST(ScanWorkspace, ListsMembersWithSortedSourcesAndTheirClasses) {
  TempWorkspace ws;
  ws.write_workspace_manifest({"crates/lib", "crates/bin", "crates/odd"});
  ws.add_crate("crates/lib", "core-utils",
               {{"src/lib.rs", "//! Safety classification: **tooling**\n"},
                {"src/a.rs", ""},
                {"src/b/c.rs", ""},
                {"src/a/b.rs", ""},
                {"examples/x.rs", ""},
                {"tests/t.rs", ""},
                {"benches/bench.rs", ""},
                {"build.rs", ""},
                {"src/notes.RS", ""},
                {"src/.rs", ""},
                {"src/dir.rs/inner.txt", ""},
                {"outside/linked.rs", ""},
                {"outside/dir/hidden.rs", ""}});
  // Adds a symlinked source file, which appears as src/l.rs in the expected list.
  fs::create_symlink(ws.root() / "crates/lib/outside/linked.rs", ws.root() / "crates/lib/src/l.rs");
  // Adds a symlinked directory; hidden.rs inside it is missing from the expected list.
  fs::create_directory_symlink(ws.root() / "crates/lib/outside/dir", ws.root() / "crates/lib/src/linkdir");
  ws.add_crate("crates/bin", "tool", {{"src/main.rs", "fn main() {}\n"}});
  ws.add_crate("crates/odd", "odd", {{"src/lib.rs", "//! Safety classification: **RISKY**\n"}});
  ws.apply_cargo_environment();

  const auto crates = trellic_lint::scanner::scan_workspace(ws.root());
  ASSERT_TRUE(crates.has_value()) << crates.error().display_chain();
  ASSERT_EQ(crates->size(), 3u);
  std::map<std::string, trellic_lint::scanner::CrateInfo> by_name;
  for (const auto& crate : *crates) by_name[crate.name] = crate;

  const auto& lib = by_name.at("core-utils");
  EXPECT_EQ(lib.dir, ws.root() / "crates/lib");
  EXPECT_EQ(lib.lib_rs, ws.root() / "crates/lib/src/lib.rs");
  // The class comes from the marked line in lib.rs, matched regardless of case.
  EXPECT_EQ(lib.classification, Classification::Tooling);
  EXPECT_EQ(relative_to(lib.dir, lib.files),
            (std::vector<std::string>{"examples/x.rs", "src/a/b.rs", "src/a.rs", "src/b/c.rs", "src/l.rs", "src/lib.rs",
                                      "tests/t.rs"}));

  const auto& bin = by_name.at("tool");
  // A binary-only crate has no lib.rs and therefore no class.
  EXPECT_FALSE(bin.lib_rs.has_value());
  EXPECT_FALSE(bin.classification.has_value());
  EXPECT_EQ(relative_to(bin.dir, bin.files), std::vector<std::string>{"src/main.rs"});

  // A class word the scanner does not know leaves the classification empty.
  EXPECT_FALSE(by_name.at("odd").classification.has_value());
}

// Each script stands in for cargo. The expected cause fixes the wording for a missing program, a
// non-zero exit with stderr passed through, output that is not valid UTF-8 and output without a
// JSON line.
TEST(ScanWorkspace, ReportsEveryFailureOfTheMetadataCommandWithItsCause) {
  TempWorkspace ws;
  ws.write_workspace_manifest({});
  const std::string prefix = "cargo metadata failed for " + ws.root().string() + ": ";
  struct FailureCase {
    const char* what;
    const char* script;  // nullptr: a program that does not exist
    std::string cause;
  };
  const FailureCase cases[] = {
      {"no such program", nullptr, "failed to start `cargo metadata`: No such file or directory (os error 2)"},
      {"non-zero exit", "echo 'error: manifest broken' >&2\nexit 101\n",
       "`cargo metadata` exited with an error: error: manifest broken\n"},
      {"stderr not UTF-8", "printf 'bad \\377' >&2\nexit 1\n",
       "cannot convert the stderr of `cargo metadata`: invalid utf-8 sequence starting at byte 4"},
      {"stdout not UTF-8", "printf '{\\377}\\n'\n",
       "cannot convert the stdout of `cargo metadata`: invalid utf-8 sequence starting at byte 1"},
      {"no JSON line", "echo warning: something\necho ' {indented}'\n",
       "could not find any json in the output of `cargo metadata`"},
  };
  for (const auto& c : cases) {
    // A null script points the environment at a path where no program exists.
    const std::string cargo = c.script ? ws.write_script("fake-cargo", c.script).string() : (ws.root() / "absent").string();
    ws.apply_cargo_environment(cargo);
    const auto crates = trellic_lint::scanner::scan_workspace(ws.root());
    ASSERT_FALSE(crates.has_value()) << c.what;
    EXPECT_EQ(crates.error().display_chain(), prefix + c.cause) << c.what;
  }

  // Valid JSON of the wrong shape is reported as an interpretation failure.
  ws.apply_cargo_environment(ws.write_script("fake-cargo", "echo '{\"packages\": 3}'\n").string());
  const auto bad_json = trellic_lint::scanner::scan_workspace(ws.root());
  ASSERT_FALSE(bad_json.has_value());
  EXPECT_TRUE(bad_json.error().display_chain().starts_with(prefix + "failed to interpret `cargo metadata`'s json: "))
      << bad_json.error().display_chain();
}

// Log lines before the first JSON line are skipped, and a later broken line is never read. The
// non-member dep is dropped. Members keep the order of "packages", so z comes before a although
// the member list names a first. dir is the manifest's parent, so a bare "Cargo.toml" gives an
// empty path.
TEST(ScanWorkspace, TakesTheFirstJsonLineAndOnlyWorkspaceMembersInPackageOrder) {
  TempWorkspace ws;
  ws.write_workspace_manifest({});
  const std::string json =
      R"({"packages":[{"name":"z","id":"z 1","manifest_path":"/nowhere/z/Cargo.toml","version":"1"},)"
      R"({"name":"dep","id":"dep 1","manifest_path":"/nowhere/dep/Cargo.toml"},)"
      R"({"name":"a","id":"a 1","manifest_path":"Cargo.toml"}],"workspace_members":["a 1","z 1"],"extra":null})";
  ws.apply_cargo_environment(
      ws.write_script("fake-cargo", "echo 'Updating index'\necho '" + json + "'\necho '{not json'\n").string());
  const auto crates = trellic_lint::scanner::scan_workspace(ws.root());
  ASSERT_TRUE(crates.has_value()) << crates.error().display_chain();
  ASSERT_EQ(crates->size(), 2u);
  EXPECT_EQ((*crates)[0].name, "z");
  EXPECT_EQ((*crates)[0].dir, "/nowhere/z");
  EXPECT_EQ((*crates)[1].name, "a");
  EXPECT_EQ((*crates)[1].dir, "");
}

// The root's name contains shell syntax. If a shell ran the command, touch would create
// "injected", so its absence and the recorded argument list show that the scanner passes its
// arguments directly.
TEST(ScanWorkspace, PassesItsArgumentsAsAVectorWithoutAShell) {
  TempWorkspace ws;
  const fs::path odd_root = ws.root() / "a dir; $(touch injected) 'q'";
  fs::create_directories(odd_root);
  const fs::path record = ws.root() / "arguments";
  ws.apply_cargo_environment(
      ws.write_script("fake-cargo", "for a in \"$@\"; do echo \"$a\"; done > '" + record.string() +
                                        "'\necho '{\"packages\":[],\"workspace_members\":[]}'\n")
          .string());
  const auto crates = trellic_lint::scanner::scan_workspace(odd_root);
  ASSERT_TRUE(crates.has_value()) << crates.error().display_chain();
  std::ifstream in(record);
  std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The manifest path arrives as a single argument, spaces and quotes included.
  EXPECT_EQ(recorded, "metadata\n--format-version\n1\n--no-deps\n--manifest-path\n" + (odd_root / "Cargo.toml").string() + "\n");
  EXPECT_FALSE(fs::exists(ws.root() / "injected"));
  EXPECT_FALSE(fs::exists(odd_root / "injected"));
}

}  // namespace
