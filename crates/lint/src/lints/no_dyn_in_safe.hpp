#pragma once

// SAFE crates write no trait-object types.

#include "lints/lints.hpp"

namespace trellic_lint::lints::no_dyn_in_safe {

class NoDynInSafe final : public FileLint {
 public:
  std::string_view name() const override { return "dds_no_dyn_in_safe"; }
  Diagnostics check(const FileContext& context) const override;
};

}  // namespace trellic_lint::lints::no_dyn_in_safe
