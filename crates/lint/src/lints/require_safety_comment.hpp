#pragma once

// Every unsafe block, unsafe impl and free unsafe function carries a
// "// SAFETY:" comment on the lines right above it (an unsafe function may
// instead have a "# Safety" section in its doc comment).

#include "lints/lints.hpp"

namespace trellic_lint::lints::require_safety_comment {

class RequireSafetyComment final : public FileLint {
 public:
  std::string_view name() const override { return "dds_require_safety_comment"; }
  Diagnostics check(const FileContext& context) const override;
};

}  // namespace trellic_lint::lints::require_safety_comment
