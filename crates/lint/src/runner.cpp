/*
 * Drives a lint run over a workspace. run scans the crates under options.root, applies every crate
 * lint to each crate, then every file lint to each of that crate's files, and appends the findings
 * in that order to one report. check_file reports read and parse failures as findings of its own
 * instead of stopping the run. locate_workspace_root walks upward to the manifest that declares
 * the workspace.
 */
#include "runner.hpp"

#include "display_text.hpp"
#include "lints/lints.hpp"
#include "scanner.hpp"
#include "source_file.hpp"
#include "syntax/rust_tree.hpp"

namespace trellic_lint::runner {
namespace fs = std::filesystem;

namespace {

// The findings for one source file: the runner's own when it cannot be read
// or parsed, else those of the file lints in order.
void check_file(const fs::path& path, const scanner::CrateInfo& crate,
                const std::vector<std::unique_ptr<lints::FileLint>>& file_lints,
                std::vector<diagnostic::Diagnostic>& findings) {
  const auto source = read_source_file(path);
  if (!source) {
    // A read failure has no position, so its line and column are 0.
    findings.push_back({path, "konnte Datei nicht lesen: " + source.error(), "dds_io_error", 0, 0,
                        diagnostic::Severity::Error});
    return;
  }
  const auto tree = syntax::parse_rust(*source);
  if (!tree) {
    findings.push_back(diagnostic::at_position(path, "dds_parse_error", tree.error().position,
                                               "tree-sitter parse failed: " + tree.error().message));
    return;
  }
  // The context borrows source and tree, which live only until check_file returns.
  const lints::FileContext context{path, *source, *tree, crate.name, crate.classification};
  for (const auto& lint : file_lints) {
    auto found = lint->check(context);
    std::move(found.begin(), found.end(), std::back_inserter(findings));
  }
}

}  // namespace

std::expected<fs::path, Error> locate_workspace_root(const fs::path& start) {
  fs::path candidate = start;
  for (;;) {
    const fs::path manifest = candidate / "Cargo.toml";
    std::error_code error;
    // A failed existence check is treated as absence, and the search moves up.
    if (fs::exists(manifest, error)) {
      const auto text = read_source_file(manifest);
      if (!text) return std::unexpected(Error("read " + display_path(manifest), Error(text.error())));
      // This is a plain substring test, so a member crate's manifest without "[workspace]" is
      // passed over.
      if (text->find("[workspace]") != std::string::npos) return candidate;
    }
    fs::path parent = candidate.parent_path();
    // The search stops at the filesystem root, whose parent is itself, and at the top of a
    // relative path. From "crates/lint" the candidates are "crates/lint" and "crates", whose
    // parent is empty.
    if (parent == candidate || parent.empty()) break;
    candidate = std::move(parent);
  }
  return std::unexpected(Error("kein Workspace-Cargo.toml gefunden ab " + display_path(start)));
}

std::expected<RunReport, Error> run(const RunOptions& options) {
  auto crates = scanner::scan_workspace(options.root);
  if (!crates) return std::unexpected(std::move(crates.error()));

  const auto crate_lints = lints::crate_lints();
  const auto file_lints = lints::file_lints();
  RunReport report;
  report.crates = crates->size();
  for (const auto& crate : *crates) {
    for (const auto& lint : crate_lints) {
      auto found = lint->check(crate);
      std::move(found.begin(), found.end(), std::back_inserter(report.diagnostics));
    }
    for (const auto& path : crate.files) {
      // Every file attempted is counted, including those that could not be read or parsed.
      ++report.files;
      check_file(path, crate, file_lints, report.diagnostics);
    }
  }
  return report;
}

}  // namespace trellic_lint::runner
