/*
 * Runs cargo metadata as a child process under an output cap and turns its JSON into lists of
 * packages and workspace member ids. run picks the program through cargo_program and maps each
 * kind of process failure to its own message. On a failed exit it checks stderr for UTF-8 before
 * quoting it. Otherwise it checks stdout and hands it to read_output, which can also be called
 * alone on captured text. All failures come back as Error values, and JSON exceptions never leave
 * read_output.
 */
#include "cargo_metadata.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "trellic/foundation/utf8.hpp"
#include "display_text.hpp"
#include "process.hpp"

namespace trellic_lint::cargo_metadata {
namespace {

// The metadata of a large workspace is a few megabytes; anything far beyond
// that is not what we asked for.
constexpr std::size_t kOutputBudget = std::size_t{256} << 20;

// Names the stream and the byte offset of the first invalid sequence. Callers run this before any
// text is quoted in a message or parsed.
std::expected<void, Error> require_utf8(std::string_view bytes, std::string_view stream) {
  if (const auto bad = trellic_foundation::first_invalid_utf8(bytes)) {
    return std::unexpected(Error("cannot convert the " + std::string(stream) + " of `cargo metadata`: " +
                                 utf8_error_text(*bad)));
  }
  return {};
}

// at throws when the field is missing, and get<std::string> throws when it is not a string;
// read_output catches both as nlohmann::json::exception.
std::string string_field(const nlohmann::json& object, const char* name) {
  return object.at(name).get<std::string>();
}

}  // namespace

std::string cargo_program() {
  const char* value = std::getenv("CARGO");
  // An unset $CARGO, or one that is not UTF-8, falls back to the plain name "cargo".
  if (value != nullptr && trellic_foundation::is_valid_utf8(std::string_view(value))) return value;
  return "cargo";
}

std::expected<Metadata, Error> run(const std::filesystem::path& workspace_root) {
  const std::vector<std::string> arguments{"metadata",        "--format-version", "1", "--no-deps",
                                           "--manifest-path", (workspace_root / "Cargo.toml").string()};
  // kOutputBudget is 256 << 20 bytes, which is 256 MiB.
  const auto ran = process::run_captured(cargo_program(), arguments, kOutputBudget);
  if (!ran) {
    switch (ran.error().kind) {
      case process::RunErrorKind::Start:
        return std::unexpected(Error("failed to start `cargo metadata`: " + ran.error().text));
      case process::RunErrorKind::OutputTooLarge:
        return std::unexpected(Error("`cargo metadata` printed too much: " + ran.error().text));
      case process::RunErrorKind::Wait:
        return std::unexpected(Error("failed to wait for `cargo metadata`: " + ran.error().text));
    }
  }
  if (!ran->succeeded()) {
    // Checking stderr first means bytes that are not UTF-8 are reported by their offset instead of
    // being copied into the error text.
    if (auto utf8 = require_utf8(ran->err, "stderr"); !utf8) return std::unexpected(utf8.error());
    return std::unexpected(Error("`cargo metadata` exited with an error: " + ran->err));
  }
  if (auto utf8 = require_utf8(ran->out, "stdout"); !utf8) return std::unexpected(utf8.error());
  return read_output(ran->out);
}

std::expected<Metadata, Error> read_output(std::string_view stdout_bytes) {
  std::string_view json_line;
  bool found = false;
  // Splits on '\n'. On the last line find returns npos and min clamps it to the size, so a line
  // without a newline still counts. In "warning\n{...}" the first line is skipped and the second
  // is taken; any later line starting with '{' is ignored.
  for (std::size_t start = 0; start < stdout_bytes.size();) {
    const std::size_t end = std::min(stdout_bytes.find('\n', start), stdout_bytes.size());
    const std::string_view line = stdout_bytes.substr(start, end - start);
    if (line.starts_with('{')) {
      json_line = line;
      found = true;
      break;
    }
    // After the last line end + 1 goes past the size, which ends the loop.
    start = end + 1;
  }
  if (!found) return std::unexpected(Error("could not find any json in the output of `cargo metadata`"));

  try {
    // Both "packages" and "workspace_members" must be present; at throws otherwise, and the catch
    // below turns that into an Error.
    const auto document = nlohmann::json::parse(json_line);
    Metadata metadata;
    for (const auto& package : document.at("packages")) {
      metadata.packages.push_back(
          {string_field(package, "name"), string_field(package, "id"), string_field(package, "manifest_path")});
    }
    for (const auto& member : document.at("workspace_members")) {
      metadata.workspace_members.push_back(member.get<std::string>());
    }
    return metadata;
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(Error(std::string("failed to interpret `cargo metadata`'s json: ") + error.what()));
  }
}

}  // namespace trellic_lint::cargo_metadata
