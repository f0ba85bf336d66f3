/*
 * Runs the built lint program as a child process and checks its stdout, stderr and exit status.
 * The workspaces it runs on are temporary: a copy of the committed fixtures or one assembled in
 * the test. The status is 0 when nothing failed and 1 when there are errors, or warnings together
 * with --fail-on-warning. The status is 2 for usage errors and for failures to read the workspace.
 * A last test runs over every crate source installed in the system registry and compares the files
 * that fail to parse with a fixed set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "workspace_fixture.hpp"
#include "trellic/testing/run_program.hpp"

namespace {

namespace fs = std::filesystem;
using trellic_lint::testing::TempWorkspace;
using trellic_testing::ProgramResult;

const fs::path kFixtures = fs::path(TRELLIC_SOURCE_DIR) / "crates/lint/tests/fixtures";

// Prepends the program path as the first argument and allows 60 seconds per run. The optional
// working directory and extra environment are passed to the child.
ProgramResult lint(std::vector<std::string> args, const std::vector<std::string>& env = {},
                   std::optional<std::string> working_directory = std::nullopt) {
  args.insert(args.begin(), LINT_PATH);
  return trellic_testing::run_program(
      args, {.timeout = std::chrono::seconds(60), .working_directory = working_directory, .extra_env = env});
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces every "{ROOT}" placeholder (6 characters) with the temporary root, because the expected
// output holds absolute paths.
std::string with_root(std::string text, const fs::path& root) {
  for (std::size_t at = text.find("{ROOT}"); at != std::string::npos; at = text.find("{ROOT}", at)) {
    text.replace(at, 6, root.string());
  }
  return text;
}

// A copy of the committed fixture workspace, so cargo and the tests never
// write into the source tree.
struct FixtureWorkspace : TempWorkspace {
  FixtureWorkspace() { copy_from(kFixtures / "workspace"); }
  // The expected text is read fresh on each call, with this copy's root put in place of the
  // placeholders.
  std::string expected() const { return with_root(read_file(kFixtures / "workspace.expected"), root()); }
};

TEST(LintProgram, PrintsEveryFindingOfTheFixtureWorkspaceAndASummary) {
  FixtureWorkspace ws;
  const auto result = lint({"check", ws.root().string()}, ws.cargo_environment());
  // The fixture holds errors, so the status is 1 and stderr stays empty.
  EXPECT_EQ(result.out, ws.expected());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST(LintProgram, WithoutARootSearchesUpwardFromTheWorkingDirectory) {
  FixtureWorkspace ws;
  // Started in a crate's src directory with no root given, the program must find the same
  // workspace and print the same output.
  const auto result = lint({"check"}, ws.cargo_environment(), (ws.root() / "crates/alpha/src").string());
  EXPECT_EQ(result.out, ws.expected());
  EXPECT_EQ(result.status, 1);
}

TEST(LintProgram, ExitStatusFollowsErrorsAndFailOnWarning) {
  FixtureWorkspace dirty;
  // The fixture already gives status 1, and --fail-on-warning must keep it at 1.
  EXPECT_EQ(lint({"check", "--fail-on-warning", dirty.root().string()}, dirty.cargo_environment()).status, 1);

  TempWorkspace clean;
  clean.write_workspace_manifest({"a"});
  clean.add_crate("a", "a", {{"src/lib.rs", "//! Safety classification: **SAFE**\npub fn f() -> u8 { 1 }\n"},
                             {"src/main.rs", "fn main() {}\n"}});
  // A workspace with no findings gives status 0 with or without --fail-on-warning, and prints only
  // the summary line.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", clean.root().string()}, {"check", clean.root().string(), "--fail-on-warning"}}) {
    const auto result = lint(args, clean.cargo_environment());
    EXPECT_EQ(result.out, "trellic-lint: scanned 1 crates, 2 files; 0 errors, 0 warnings\n");
    EXPECT_EQ(result.status, 0);
  }

  // An unsafe block with no SAFETY comment is an error, placed at "unsafe": character 9 from 0, so
  // column 10. The file count rises to 3.
  clean.write("a/src/extra.rs", "fn f() { unsafe {} }\n");
  const auto one = lint({"check", clean.root().string()}, clean.cargo_environment());
  EXPECT_EQ(one.out, clean.root().string() +
                         "/a/src/extra.rs:1:10 [error] dds_require_safety_comment: unsafe-Block ohne `// SAFETY:`-Kommentar "
                         "in der Zeile davor\ntrellic-lint: scanned 1 crates, 3 files; 1 errors, 0 warnings\n");
  EXPECT_EQ(one.status, 1);
}

TEST(LintProgram, FailuresGoToStandardErrorWithStatusTwo) {
  TempWorkspace ws;
  // Creates the nested directories, so the upward search starts inside the workspace but finds no
  // workspace manifest there.
  ws.write("nested/deeper/.keep", "");
  struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string working_directory;
    std::string err_prefix;
  };
  // Only the start of stderr is fixed, because cargo's own error text follows the first prefix.
  // The second case passes a cargo path that does not exist.
  const FailureCase cases[] = {
      {"a root without a manifest", {"check", ws.root().string()}, ws.cargo_environment(), "/",
       "trellic-lint: cargo metadata failed for " + ws.root().string() + ": `cargo metadata` exited with an error: "},
      {"a cargo that does not exist", {"check", ws.root().string()}, ws.cargo_environment((ws.root() / "none").string()), "/",
       "trellic-lint: cargo metadata failed for " + ws.root().string() +
           ": failed to start `cargo metadata`: No such file or directory (os error 2)\n"},
      {"no workspace manifest up to the file-system root", {"check"}, ws.cargo_environment(),
       (ws.root() / "nested/deeper").string(),
       "trellic-lint: kein Workspace-Cargo.toml gefunden ab " + (ws.root() / "nested/deeper").string() + "\n"},
  };
  for (const auto& c : cases) {
    const auto result = lint(c.args, c.env, c.working_directory);
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_TRUE(result.err.starts_with(c.err_prefix)) << c.what << ": " << result.err;
    EXPECT_TRUE(result.err.ends_with("\n")) << c.what;
  }
}

TEST(LintProgram, CommandLineHelpVersionAndUsageErrors) {
  struct CliCase {
    std::vector<std::string> args;
    int status;
    bool on_stdout;
    std::string contains;
  };
  const CliCase cases[] = {
      {{}, 2, false, "Trellic custom lint runner"},
      {{"--help"}, 0, true, "check [ROOT] [--fail-on-warning]  Lint den gesamten Workspace"},
      {{"help"}, 0, true, "Trellic custom lint runner"},
      {{"-V"}, 0, true, "trellic-lint 1.0.0-rc.1\n"},
      {{"--version"}, 0, true, "trellic-lint 1.0.0-rc.1\n"},
      {{"check", "--help"}, 0, true, "Workspace-Wurzel (default: aktuelles Verzeichnis nach oben suchen)"},
      {{"help", "check"}, 0, true, "--fail-on-warning  Auch Warnings lassen den Run mit Exit-1 enden"},
      {{"check", "--bogus"}, 2, false, "trellic-lint: unknown option '--bogus'"},
      {{"check", "a", "b"}, 2, false, "trellic-lint: unexpected argument 'b'"},
      {{"lint"}, 2, false, "trellic-lint: unknown command 'lint'"},
      {{"help", "lint"}, 2, false, "trellic-lint: unknown command 'lint'"},
  };
  // Each argument list is run without a workspace. The expected text must appear on the chosen
  // stream, and the other stream must stay empty.
  for (const auto& c : cases) {
    const auto result = lint(c.args);
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    EXPECT_EQ(result.status, c.status) << shown;
    const std::string& stream = c.on_stdout ? result.out : result.err;
    const std::string& other = c.on_stdout ? result.err : result.out;
    EXPECT_NE(stream.find(c.contains), std::string::npos) << shown << ":\n" << stream;
    EXPECT_EQ(other, "") << shown;
  }
}

// The files of Debian's packaged crate sources that the parser cannot read,
// relative to the registry: a file that holds one expression for include!,
// and a negative impl without a type kept for a parser test under cfg(any()).
const std::set<std::string> kUnparsedCrateFiles = {
    "erased-serde-0.3.23/src/features_check/error.rs",
    "syn-1.0.107/tests/test_item.rs",
};

// Parse failures show up as dds_parse_error lines in stdout. Both an unexpected failure and a
// listed file that now parses make the two sets differ.
TEST(LintProgram, ReadsDebiansCrateSourcesExceptTheKnownFiles) {
  // Every crate source installed here (scripts/setup installs one); a file
  // that no longer parses, or one that parses now, shows up in the sets.
  const fs::path registry = "/usr/share/cargo/registry";
  std::vector<fs::path> crates;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(registry, error)) {
    if (fs::exists(entry.path() / "Cargo.toml")) crates.push_back(entry.path());
  }
  // With no crate under the registry the test is skipped instead of passing empty.
  if (crates.empty()) GTEST_SKIP() << "no crate source under " << registry << " (scripts/setup installs one)";
  std::sort(crates.begin(), crates.end());
  TempWorkspace home;
  std::set<std::string> unparsed, expected;
  for (const auto& crate : crates) {
    const auto result = lint({"check", crate.string()}, home.cargo_environment());
    EXPECT_EQ(result.signal, 0) << crate;
    // Findings may give status 1, but a crash (a signal) or status 2 fails the test for that
    // crate.
    EXPECT_TRUE(result.status == 0 || result.status == 1) << crate << ": " << result.err;
    EXPECT_NE(result.out.find("trellic-lint: scanned 1 crates, "), std::string::npos) << crate << ": " << result.out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" [error] dds_parse_error: ") == std::string::npos) continue;
      // The finding's path is the text before its first ':', made relative to the registry so it
      // matches the form of the listed entries.
      unparsed.insert(fs::path(line.substr(0, line.find(':'))).lexically_relative(registry).string());
    }
    const std::string name = crate.filename().string();
    for (const auto& file : kUnparsedCrateFiles) {
      // Only the listed files of crates that were actually scanned are expected, so a registry
      // without some crate still matches.
      if (file.starts_with(name + "/")) expected.insert(file);
    }
  }
  EXPECT_EQ(unparsed, expected) << unparsed.size() << " files of " << crates.size() << " crates do not parse";
}

}  // namespace
