/*
 * Runs each placeholder program, located through the XMLC_PATH and TRACEABILITY_PATH definitions,
 * with three argument sets and some standard input. Each run must exit with 2, write nothing to
 * standard output and write exactly its one not-implemented line to standard error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trellic/testing/run_program.hpp"

using trellic_testing::run_program;

TEST(Placeholders, SayNotImplementedAndEndWithTwoWhateverTheArguments) {
  const std::vector<std::pair<std::string, std::string>> programs = {
      {XMLC_PATH, "trellic-xmlc: not yet implemented\n"},
      {TRACEABILITY_PATH, "trellic-traceability: not yet implemented\n"},
  };
  const std::vector<std::vector<std::string>> argument_sets = {{}, {"--help"}, {"compile", "x.xml", "-v"}};
  for (const auto& [path, line] : programs) {
    for (const auto& extra : argument_sets) {
      std::vector<std::string> argv{path};
      argv.insert(argv.end(), extra.begin(), extra.end());
      const auto r = run_program(argv, {.input = "ignored input"});
      EXPECT_EQ(r.status, 2) << path;
      EXPECT_EQ(r.out, "") << path;
      EXPECT_EQ(r.err, line) << path;
    }
  }
}
