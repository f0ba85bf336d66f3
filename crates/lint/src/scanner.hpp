#pragma once

// Lists the packages of a workspace with their source files and the safety
// class each declares.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "classification.hpp"
#include "error.hpp"

namespace trellic_lint::scanner {

struct CrateInfo {
  std::string name;
  std::filesystem::path dir;                    // the manifest's directory
  std::vector<std::filesystem::path> files;     // .rs files under src, examples, tests; sorted
  std::optional<std::filesystem::path> lib_rs;  // dir/src/lib.rs when it exists
  std::optional<Classification> classification;
};

// The workspace members that `cargo metadata` reports for `root`, in its
// package order. Fails with "cargo metadata failed for ROOT" and the cause.
std::expected<std::vector<CrateInfo>, Error> scan_workspace(const std::filesystem::path& root);

// The .rs regular files (links followed) found by walking dir/src,
// dir/examples and dir/tests, sorted component by component. Links to
// directories inside them are not walked; unreadable entries are skipped.
std::vector<std::filesystem::path> collect_source_files(const std::filesystem::path& dir);

}  // namespace trellic_lint::scanner
