// Any text as a Rust source file of a SAFE crate: the parser and every file
// lint must come back without crashing, whatever the text holds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trellic/foundation/utf8.hpp"
#include "classification.hpp"
#include "lints/lints.hpp"
#include "syntax/rust_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  (void)trellic_lint::classification::parse_from_lib_rs(source);
  if (!trellic_foundation::is_valid_utf8(source)) return 0;  // the runner never parses such files
  const auto tree = trellic_lint::syntax::parse_rust(source);
  if (!tree) return 0;
  static const std::filesystem::path path = "/ws/crates/a/src/lib.rs";
  static const auto lints = trellic_lint::lints::file_lints();
  const trellic_lint::lints::FileContext context{path, source, *tree, "a", trellic_lint::Classification::Safe};
  for (const auto& lint : lints) (void)lint->check(context);
  return 0;
}
