#include "lints/safety_classification_present.hpp"

namespace trellic_lint::lints::safety_classification_present {

Diagnostics SafetyClassificationPresent::check(const scanner::CrateInfo& crate) const {
  if (!crate.lib_rs || crate.classification) return {};
  return {diagnostic::Diagnostic{
      *crate.lib_rs,
      "Crate `" + crate.name +
          "` hat keine Klassifikation in lib.rs (erwartet: `Safety classification: **<KLASSE>**`)",
      name(), 1, 1, diagnostic::Severity::Error}};
}

}  // namespace trellic_lint::lints::safety_classification_present
