#pragma once

// How the lints recognise test code: by attribute and by directory.

#include <filesystem>
#include <vector>

#include "syntax/rust_syntax.hpp"

namespace trellic_lint::lints {

// True when an attribute is `test` (any form), or a `cfg(...)` whose tokens,
// cut at every character that is neither alphanumeric nor "_", hold the
// piece "test": cfg(test), cfg(not(test)), cfg(feature = "test").
bool has_cfg_test(const std::vector<syntax::Attribute>& attributes);

// True when a component of `path` is "tests", "benches" or "examples".
bool is_in_test_directory(const std::filesystem::path& path);

}  // namespace trellic_lint::lints
