/*
 * Formats diagnostics as one line of text each and builds them from parser positions with severity
 * Error.
 */
#include "diagnostic.hpp"

#include <limits>

#include "display_text.hpp"

namespace trellic_lint::diagnostic {

// Every severity other than Error reads as "warning".
std::string_view to_string(Severity severity) { return severity == Severity::Error ? "error" : "warning"; }

std::string to_string(const Diagnostic& diagnostic) {
  return display_path(diagnostic.path) + ":" + std::to_string(diagnostic.line) + ":" +
         std::to_string(diagnostic.column) + " [" + std::string(to_string(diagnostic.severity)) + "] " +
         std::string(diagnostic.lint) + ": " + diagnostic.message;
}

Diagnostic at_position(const std::filesystem::path& path, std::string_view lint, syntax::Position position,
                       std::string message) {
  // Parser columns count from 0, and the +1 makes them count from 1. The maximum value is kept as
  // it is, because adding 1 to it would wrap to 0, which is the "no position" value. The line is
  // passed through unchanged.
  const std::uint64_t column =
      position.column == std::numeric_limits<std::uint64_t>::max() ? position.column : position.column + 1;
  return {path, std::move(message), lint, position.line, column, Severity::Error};
}

}  // namespace trellic_lint::diagnostic
