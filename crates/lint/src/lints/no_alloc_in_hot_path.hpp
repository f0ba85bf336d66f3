#pragma once

// Functions and modules documented as hot paths do not allocate.

#include "lints/lints.hpp"

namespace trellic_lint::lints::no_alloc_in_hot_path {

// Whether a doc attribute of the item carries the marker.
bool has_hot_path_marker(syntax::Node item);

class NoAllocInHotPath final : public FileLint {
 public:
  std::string_view name() const override { return "dds_no_alloc_in_hot_path"; }
  Diagnostics check(const FileContext& context) const override;
};

}  // namespace trellic_lint::lints::no_alloc_in_hot_path
