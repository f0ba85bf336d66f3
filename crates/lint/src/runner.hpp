#pragma once

// One lint run over a workspace: scan it, run the crate lints on every crate
// and the file lints on every source file, and collect the findings in order.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "diagnostic.hpp"
#include "error.hpp"

namespace trellic_lint::runner {

struct RunOptions {
  std::filesystem::path root;
  bool fail_on_warning = false;  // evaluated by the caller
};

struct RunReport {
  std::vector<diagnostic::Diagnostic> diagnostics;
  std::uint64_t crates = 0;
  std::uint64_t files = 0;  // visited, unreadable and unparsable ones included
};

// The nearest directory from `start` upward whose Cargo.toml contains
// "[workspace]".
std::expected<std::filesystem::path, Error> locate_workspace_root(const std::filesystem::path& start);

// Fails only when the workspace cannot be scanned.
std::expected<RunReport, Error> run(const RunOptions& options);

}  // namespace trellic_lint::runner
