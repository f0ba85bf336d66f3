/*
 * Each call builds fresh lint instances. A lint's position in its vector is the order in which the
 * runner applies it, and so the order of its findings for a crate or a file.
 */
#include "lints/lints.hpp"

#include "lints/bounded_recursion.hpp"
#include "lints/no_alloc_in_hot_path.hpp"
#include "lints/no_dyn_in_safe.hpp"
#include "lints/no_panic_in_safe.hpp"
#include "lints/no_realloc_in_hot_path.hpp"
#include "lints/require_safety_comment.hpp"
#include "lints/safety_classification_present.hpp"

namespace trellic_lint::lints {

std::vector<std::unique_ptr<CrateLint>> crate_lints() {
  std::vector<std::unique_ptr<CrateLint>> lints;
  // Only one crate lint is registered; it checks that lib.rs declares a classification.
  lints.push_back(std::make_unique<safety_classification_present::SafetyClassificationPresent>());
  return lints;
}

std::vector<std::unique_ptr<FileLint>> file_lints() {
  std::vector<std::unique_ptr<FileLint>> lints;
  lints.push_back(std::make_unique<require_safety_comment::RequireSafetyComment>());
  lints.push_back(std::make_unique<no_dyn_in_safe::NoDynInSafe>());
  lints.push_back(std::make_unique<no_panic_in_safe::NoPanicInSafe>());
  lints.push_back(std::make_unique<no_alloc_in_hot_path::NoAllocInHotPath>());
  lints.push_back(std::make_unique<no_realloc_in_hot_path::NoReallocInHotPath>());
  lints.push_back(std::make_unique<bounded_recursion::BoundedRecursion>());
  return lints;
}

}  // namespace trellic_lint::lints
