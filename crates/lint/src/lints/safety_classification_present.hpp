#pragma once

// Every library crate declares its safety class in src/lib.rs.

#include "lints/lints.hpp"

namespace trellic_lint::lints::safety_classification_present {

class SafetyClassificationPresent final : public CrateLint {
 public:
  std::string_view name() const override { return "dds_safety_classification_present"; }
  Diagnostics check(const scanner::CrateInfo& crate) const override;
};

}  // namespace trellic_lint::lints::safety_classification_present
