#pragma once

// Free functions that call themselves, directly or through one other
// function of the file, document their expected recursion depth.

#include "lints/lints.hpp"

namespace trellic_lint::lints::bounded_recursion {

class BoundedRecursion final : public FileLint {
 public:
  std::string_view name() const override { return "dds_bounded_recursion"; }
  Diagnostics check(const FileContext& context) const override;
};

}  // namespace trellic_lint::lints::bounded_recursion
