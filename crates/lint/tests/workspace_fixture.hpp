#pragma once

// Throw-away workspaces on disk for the scanner, runner and program tests,
// and the settings that make `cargo metadata` run offline on them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trellic_lint::testing {

// Debian's cargo: the tests do not depend on whatever else is on the path.
inline constexpr const char* kRealCargo = "/usr/bin/cargo";

class TempWorkspace {
 public:
  TempWorkspace();
  ~TempWorkspace();
  TempWorkspace(const TempWorkspace&) = delete;
  TempWorkspace& operator=(const TempWorkspace&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes `content` to root/relative, creating the directories on the way.
  void write(const std::string& relative, std::string_view content) const;
  // A member crate: its manifest and the given source files.
  void add_crate(const std::string& dir, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& files = {}) const;
  // A workspace manifest listing `members`.
  void write_workspace_manifest(const std::vector<std::string>& members) const;
  // An executable shell script at root/relative.
  std::filesystem::path write_script(const std::string& relative, std::string_view body) const;
  // Copies a directory tree into the workspace root.
  void copy_from(const std::filesystem::path& source) const;

  // NAME=value entries that point cargo at a home of its own and keep it
  // offline; CARGO itself is set to `cargo`.
  std::vector<std::string> cargo_environment(const std::string& cargo = kRealCargo) const;
  // The same, applied to this process's environment (for in-process runs).
  void apply_cargo_environment(const std::string& cargo = kRealCargo) const;

 private:
  std::filesystem::path root_;
};

}  // namespace trellic_lint::testing
