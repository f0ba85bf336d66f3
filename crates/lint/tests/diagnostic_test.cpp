/*
 * Checks how a diagnostic is printed as text, how a zero-based position is turned into a one-based
 * column, and how a chained error joins its messages.
 */
#include <gtest/gtest.h>

#include <limits>

#include "diagnostic.hpp"
#include "error.hpp"

namespace {

using trellic_lint::diagnostic::Diagnostic;
using trellic_lint::diagnostic::Severity;

TEST(Diagnostic, PrintsPathPositionSeverityLintAndMessage) {
  const Diagnostic finding{"/ws/crates/a/src/lib.rs", "m", "dds_require_safety_comment", 12, 5, Severity::Error};
  EXPECT_EQ(to_string(finding), "/ws/crates/a/src/lib.rs:12:5 [error] dds_require_safety_comment: m");
  // The byte 0xFF is not valid UTF-8, so it prints as the replacement character U+FFFD.
  const Diagnostic odd_path{"/ws/\xFF.rs", "x", "dds_io_error", 0, 0, Severity::Warning};
  EXPECT_EQ(to_string(odd_path), "/ws/\xEF\xBF\xBD.rs:0:0 [warning] dds_io_error: x");
}

TEST(Diagnostic, ColumnsCountFromOneAndSaturate) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // A zero-based column 0 becomes 1, while the largest value stays at the maximum instead of
  // wrapping around to 0.
  EXPECT_EQ(trellic_lint::diagnostic::at_position("p", "l", {3, 0}, "m").column, 1u);
  EXPECT_EQ(trellic_lint::diagnostic::at_position("p", "l", {3, max}, "m").column, max);
}

TEST(Error, JoinsItsCausesOutermostFirst) {
  // `causes()` leaves out the outermost message, while `display_chain()` joins all three with ":
  // ".
  const trellic_lint::Error error("outer", trellic_lint::Error("middle", trellic_lint::Error("inner")));
  EXPECT_EQ(error.display_chain(), "outer: middle: inner");
  EXPECT_EQ(error.causes(), (std::vector<std::string>{"middle", "inner"}));
}

}  // namespace
