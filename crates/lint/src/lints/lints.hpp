#pragma once

// The two kinds of lint and the set a run applies, in its order.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "classification.hpp"
#include "diagnostic.hpp"
#include "scanner.hpp"
#include "syntax/rust_tree.hpp"

namespace trellic_lint::lints {

// What a file lint sees of one parsed source file; borrowed for the check.
struct FileContext {
  const std::filesystem::path& path;
  std::string_view source;
  const syntax::RustTree& file;
  std::string_view crate_name;
  std::optional<Classification> classification;
};

using Diagnostics = std::vector<diagnostic::Diagnostic>;

class FileLint {
 public:
  virtual ~FileLint() = default;
  virtual std::string_view name() const = 0;
  virtual Diagnostics check(const FileContext& context) const = 0;
};

class CrateLint {
 public:
  virtual ~CrateLint() = default;
  virtual std::string_view name() const = 0;
  virtual Diagnostics check(const scanner::CrateInfo& crate) const = 0;
};

// The crate lints and the file lints, each in the order they run.
std::vector<std::unique_ptr<CrateLint>> crate_lints();
std::vector<std::unique_ptr<FileLint>> file_lints();

}  // namespace trellic_lint::lints
