#pragma once

// One finding of trellic-lint and its one-line text form.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "syntax/rust_tree.hpp"

namespace trellic_lint::diagnostic {

enum class Severity : std::uint8_t { Error = 0, Warning = 1 };

std::string_view to_string(Severity severity);

struct Diagnostic {
  std::filesystem::path path;
  std::string message;
  std::string_view lint;  // the id of the lint that made it; static text
  std::uint64_t line = 0;    // from 1; 0 without a position
  std::uint64_t column = 0;  // from 1; 0 without a position
  Severity severity = Severity::Error;
};

// PATH:LINE:COLUMN [SEVERITY] LINT: MESSAGE, the path in display form.
std::string to_string(const Diagnostic& diagnostic);

// A finding at a parser position: the line as it is, the 0-based column
// plus 1 (saturating).
Diagnostic at_position(const std::filesystem::path& path, std::string_view lint, syntax::Position position,
                       std::string message);

}  // namespace trellic_lint::diagnostic
