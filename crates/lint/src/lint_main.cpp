/*
 * Runs the whole program. It parses the arguments and, when they produce an Answer, prints it and
 * returns its status. Otherwise it resolves the workspace root, runs the lints, prints each
 * diagnostic and a summary line, and maps the counts to an exit status. A failure to set up or run
 * ends with status 2, errors or flagged warnings with 1, and anything else with 0.
 */
#include "lint_main.hpp"

#include "cli.hpp"
#include "display_text.hpp"
#include "runner.hpp"

namespace trellic_lint {
namespace {

std::expected<runner::RunReport, Error> run_check(const Cli::Check& check) {
  std::filesystem::path root;
  // An explicit ROOT is used as given. Only when it is absent does the search start from the
  // current directory.
  if (check.root) {
    root = *check.root;
  } else {
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    // A failure to read the current directory is reported through system_error's text.
    if (error) return std::unexpected(Error(system_error(error.value())));
    auto found = runner::locate_workspace_root(here);
    if (!found) return std::unexpected(std::move(found.error()));
    root = std::move(*found);
  }
  return runner::run({root, check.fail_on_warning});
}

}  // namespace

int main(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
  auto parsed = cli::parse(arguments);
  if (auto* answer = std::get_if<cli::Answer>(&parsed)) {
    (answer->to_stdout ? out : err) << answer->text << std::flush;
    return answer->status;
  }
  // Holding a Cli is certain here, because every Answer returned above.
  const Cli::Check& check = std::get<Cli>(parsed).command;
  const auto report = run_check(check);
  if (!report) {
    err << cli::kProgram << ": " << report.error().display_chain() << "\n" << std::flush;
    return 2;
  }
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  for (const auto& finding : report->diagnostics) {
    out << diagnostic::to_string(finding) << "\n";
    (finding.severity == diagnostic::Severity::Error ? errors : warnings) += 1;
  }
  out << cli::kProgram << ": scanned " << report->crates << " crates, " << report->files << " files; " << errors
      << " errors, " << warnings << " warnings\n"
      << std::flush;
  // For example, 0 errors and 3 warnings give 0 without --fail-on-warning and 1 with it.
  if (errors > 0 || (check.fail_on_warning && warnings > 0)) return 1;
  return 0;
}

}  // namespace trellic_lint
