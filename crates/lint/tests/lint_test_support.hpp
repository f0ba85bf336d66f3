#pragma once

// Runs one file lint on a source snippet, as the runner would.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classification.hpp"
#include "lints/lints.hpp"

namespace trellic_lint::testing {

struct SnippetFile {
  std::string_view source;
  std::optional<Classification> classification = Classification::Safe;
  std::filesystem::path path = "/ws/crates/a/src/lib.rs";
};

// "LINE:COLUMN MESSAGE" for each finding, in order. Also checks that every
// finding carries the file's path, the lint's id and the error severity.
std::vector<std::string> findings_of(const lints::FileLint& lint, const SnippetFile& file);

}  // namespace trellic_lint::testing
