/*
 * Runs a single file lint over a parsed snippet and turns its findings into "LINE:COLUMN MESSAGE"
 * strings, failing the current test if the snippet does not parse.
 */
#include "lint_test_support.hpp"

#include <gtest/gtest.h>

namespace trellic_lint::testing {

std::vector<std::string> findings_of(const lints::FileLint& lint, const SnippetFile& file) {
  const auto tree = syntax::parse_rust(file.source);
  EXPECT_TRUE(tree.has_value()) << file.source;
  // A parse failure has already been recorded by the EXPECT above, so returning no findings lets
  // the calling test carry on with its other cases.
  if (!tree) return {};
  const lints::FileContext context{file.path, file.source, *tree, "a", file.classification};
  std::vector<std::string> lines;
  for (const auto& finding : lint.check(context)) {
    EXPECT_EQ(finding.path, file.path);
    EXPECT_EQ(finding.lint, lint.name());
    EXPECT_EQ(finding.severity, diagnostic::Severity::Error);
    // Columns are whatever the lint reports; the lints' tests expect 1-based columns here.
    lines.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) + " " + finding.message);
  }
  return lines;
}

}  // namespace trellic_lint::testing
