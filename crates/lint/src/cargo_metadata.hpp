#pragma once

// Runs `cargo metadata` for a workspace and reads the packages and workspace
// members from the JSON it prints.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace trellic_lint::cargo_metadata {

struct Package {
  std::string name;
  std::string id;
  std::string manifest_path;
};

struct Metadata {
  std::vector<Package> packages;
  std::vector<std::string> workspace_members;
};

// The cargo program: $CARGO when it is set and valid UTF-8, else "cargo".
std::string cargo_program();

// Runs `cargo metadata --format-version 1 --no-deps --manifest-path
// ROOT/Cargo.toml` and reads its output. The error is the reader's own
// (see read_output), without the caller's context.
std::expected<Metadata, Error> run(const std::filesystem::path& workspace_root);

// Reads the first line of `stdout_bytes` that begins with "{" as metadata.
std::expected<Metadata, Error> read_output(std::string_view stdout_bytes);

}  // namespace trellic_lint::cargo_metadata
