#pragma once

// Functions and modules documented as realloc-free hot paths create no
// growable or boxed storage.

#include "lints/lints.hpp"

namespace trellic_lint::lints::no_realloc_in_hot_path {

// Whether a doc attribute of the item carries the marker.
bool has_hot_path_marker(syntax::Node item);

class NoReallocInHotPath final : public FileLint {
 public:
  std::string_view name() const override { return "dds_no_realloc_in_hot_path"; }
  Diagnostics check(const FileContext& context) const override;
};

}  // namespace trellic_lint::lints::no_realloc_in_hot_path
