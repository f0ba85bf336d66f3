/*
 * Creates a uniquely named directory under the system temp directory for one test, fills it with
 * files, crate manifests and shell scripts, and deletes it on destruction. Every writer resolves
 * its path against root_, so tests pass paths relative to the workspace. The environment helpers
 * put cargo's home inside that same root.
 */
#include "workspace_fixture.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace trellic_lint::testing {
namespace fs = std::filesystem;

TempWorkspace::TempWorkspace() {
  std::string pattern = (fs::temp_directory_path() / "trellic-lint-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the path of the
  // created directory.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  // The canonical form, since cargo reports manifest paths with links resolved.
  root_ = fs::canonical(pattern);
}

TempWorkspace::~TempWorkspace() {
  std::error_code ignored;
  // Owner permissions are restored first so remove_all can enter a root that a test made
  // unreadable; errors are swallowed so the destructor never throws.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void TempWorkspace::write(const std::string& relative, std::string_view content) const {
  const fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  // Binary mode writes content byte for byte, with no newline translation.
  std::ofstream out(path, std::ios::binary);
  out << content;
}

void TempWorkspace::add_crate(const std::string& dir, const std::string& name,
                              const std::vector<std::pair<std::string, std::string>>& files) const {
  write(dir + "/Cargo.toml", "[package]\nname = \"" + name + "\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  for (const auto& [relative, content] : files) write(dir + "/" + relative, content);
}

void TempWorkspace::write_workspace_manifest(const std::vector<std::string>& members) const {
  std::string manifest = "[workspace]\nmembers = [";
  // Every member is followed by a comma, so {"a","b"} gives members = ["a", "b", ], which TOML
  // accepts.
  for (const auto& member : members) manifest += "\"" + member + "\", ";
  write("Cargo.toml", manifest + "]\n");
}

fs::path TempWorkspace::write_script(const std::string& relative, std::string_view body) const {
  write(relative, "#!/bin/sh\n" + std::string(body));
  // Replaces the whole mode, leaving owner read, write and execute only.
  fs::permissions(root_ / relative, fs::perms::owner_all);
  return root_ / relative;
}

void TempWorkspace::copy_from(const fs::path& source) const {
  fs::copy(source, root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::vector<std::string> TempWorkspace::cargo_environment(const std::string& cargo) const {
  return {"CARGO=" + cargo, "CARGO_HOME=" + (root_ / ".cargo-home").string(),
          "CARGO_NET_OFFLINE=true"};
}

void TempWorkspace::apply_cargo_environment(const std::string& cargo) const {
  for (const auto& entry : cargo_environment(cargo)) {
    const auto equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

}  // namespace trellic_lint::testing
