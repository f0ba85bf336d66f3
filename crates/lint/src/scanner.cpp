/*
 * Builds the crate list for a lint run. cargo metadata supplies the packages and the member ids,
 * and each member package becomes a CrateInfo holding its directory, its sorted source files and
 * the classification parsed from its lib.rs. crate_of reads lib.rs through read_source_file, so a
 * lib.rs that cannot be read or is not UTF-8 leaves the classification empty instead of failing
 * the scan.
 */
#include "scanner.hpp"

#include <algorithm>
#include <set>

#include "cargo_metadata.hpp"
#include "display_text.hpp"
#include "source_file.hpp"

namespace trellic_lint::scanner {
namespace fs = std::filesystem;

namespace {

void collect_under(const fs::path& start, std::vector<fs::path>& files) {
  std::error_code error;
  fs::recursive_directory_iterator walker(start, fs::directory_options::skip_permission_denied, error);
  if (error) return;
  // An error while advancing ends the walk of this subtree, and the files already found are kept.
  for (; walker != fs::recursive_directory_iterator(); walker.increment(error)) {
    if (error) break;
    const fs::path& path = walker->path();
    std::error_code status_error;
    // The status error is ignored, so an entry whose status cannot be read is not counted as a
    // regular file.
    if (path.extension() == ".rs" && fs::is_regular_file(path, status_error)) files.push_back(path);
  }
}

CrateInfo crate_of(const cargo_metadata::Package& package) {
  CrateInfo info;
  info.name = package.name;
  info.dir = fs::path(package.manifest_path).parent_path();
  std::error_code error;
  if (const fs::path lib_rs = info.dir / "src" / "lib.rs"; fs::exists(lib_rs, error)) {
    info.lib_rs = lib_rs;
    if (const auto text = read_source_file(lib_rs)) info.classification = classification::parse_from_lib_rs(*text);
  }
  info.files = collect_source_files(info.dir);
  return info;
}

}  // namespace

std::vector<fs::path> collect_source_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const char* sub : {"src", "examples", "tests"}) {
    std::error_code error;
    if (fs::exists(dir / sub, error)) collect_under(dir / sub, files);
  }
  // Sorting after all three walks makes the order independent of directory iteration order.
  std::ranges::sort(files);
  return files;
}

std::expected<std::vector<CrateInfo>, Error> scan_workspace(const fs::path& root) {
  auto metadata = cargo_metadata::run(root);
  if (!metadata) {
    return std::unexpected(Error("cargo metadata failed for " + display_path(root), std::move(metadata.error())));
  }
  // Only packages whose id is a workspace member are kept, in the order cargo metadata lists them;
  // the rest of the packages it reports are dropped.
  const std::set<std::string> members(metadata->workspace_members.begin(), metadata->workspace_members.end());
  std::vector<CrateInfo> crates;
  for (const auto& package : metadata->packages) {
    if (members.contains(package.id)) crates.push_back(crate_of(package));
  }
  return crates;
}

}  // namespace trellic_lint::scanner
