#pragma once

// SAFE crates do not unwrap or panic outside test code.

#include "lints/lints.hpp"

namespace trellic_lint::lints::no_panic_in_safe {

class NoPanicInSafe final : public FileLint {
 public:
  std::string_view name() const override { return "dds_no_panic_in_safe"; }
  Diagnostics check(const FileContext& context) const override;
};

}  // namespace trellic_lint::lints::no_panic_in_safe
