/*
 * Tests parse_replay_opts on argument lists that leave out the program name. Accepted lists must
 * compare equal to an expected ReplayOpts, and rejected ones must give exactly the expected
 * message. The result is tested as a boolean, dereferenced for the options and asked for error(),
 * so it holds either a value or an error.
 */
#include "replay_opts.hpp"

#include <gtest/gtest.h>

#include <vector>

using trellic_replay::parse_replay_opts;
using trellic_replay::ReplayOpts;
using Args = std::vector<std::string>;

TEST(ReplayOpts, Parses) {
  struct Case {
    Args args;
    ReplayOpts expected;
  };
  // Flags and the single FILE positional may come in any order. A repeated --time-scale keeps the
  // last value, repeated --topic values collapse to one entry each, and --inject-domain also turns
  // inject on. Both 0.001 and 1e6 are accepted, so the range bounds are inclusive.
  const Case cases[] = {
      {{"rec"}, {.file = "rec"}},
      {{"--topic", "a", "rec", "--topic", "b", "--topic", "a"}, {.file = "rec", .topic_filter = {"a", "b"}}},
      {{"rec", "--inject-domain", "3"}, {.file = "rec", .inject = true, .inject_domain = 3}},
      {{"rec", "--inject"}, {.file = "rec", .inject = true}},
      {{"rec", "--time-scale", "2", "--time-scale", "0.5"}, {.file = "rec", .time_scale = 0.5}},
      {{"rec", "--time-scale", "0.001"}, {.file = "rec", .time_scale = 0.001}},
      {{"rec", "--time-scale", "1e6"}, {.file = "rec", .time_scale = 1e6}},
      // A topic value is taken whatever it looks like.
      {{"rec", "--topic", "--inject"}, {.file = "rec", .topic_filter = {"--inject"}}},
      {{"-", "--topic", ""}, {.file = "-", .topic_filter = {""}}},
      {{"-x"}, {.file = "-x"}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_replay_opts(c.args);
    // ASSERT ends the test on a failed parse before *parsed is used.
    ASSERT_TRUE(parsed) << c.args[0] << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.args[0];
  }
}

TEST(ReplayOpts, RefusesWithTheFirstProblem) {
  struct Case {
    Args args;
    const char* error;
  };
  // Arguments are scanned left to right and the first problem wins: with a b --bogus the extra b
  // is reported, and with a --bogus b the flag is. A lone --inject still lacks FILE, and
  // 4294967296, which is 2^32, is rejected as too large for the domain.
  const Case cases[] = {
      {{}, "FILE positional argument required"},
      {{"--inject"}, "FILE positional argument required"},
      {{"rec", "--topic"}, "--topic needs value"},
      {{"rec", "--time-scale"}, "--time-scale needs value"},
      {{"rec", "--inject-domain"}, "--inject-domain needs value"},
      {{"rec", "--time-scale", "abc"}, "time-scale: invalid float literal"},
      {{"rec", "--time-scale", ""}, "time-scale: cannot parse float from empty string"},
      // Scales that would stop the replay, run it backwards or never end it.
      {{"rec", "--time-scale", "0"}, "time-scale: must be from 0.001 to 1000000, got 0"},
      {{"rec", "--time-scale", "-0"}, "time-scale: must be from 0.001 to 1000000, got -0"},
      {{"rec", "--time-scale", "-1"}, "time-scale: must be from 0.001 to 1000000, got -1"},
      {{"rec", "--time-scale", "nan"}, "time-scale: must be from 0.001 to 1000000, got nan"},
      {{"rec", "--time-scale", "inf"}, "time-scale: must be from 0.001 to 1000000, got inf"},
      {{"rec", "--time-scale", "1e-300"}, "time-scale: must be from 0.001 to 1000000, got 1e-300"},
      {{"rec", "--time-scale", "0.000999"}, "time-scale: must be from 0.001 to 1000000, got 0.000999"},
      {{"rec", "--time-scale", "1000001"}, "time-scale: must be from 0.001 to 1000000, got 1000001"},
      {{"rec", "--inject-domain", "-1"}, "inject-domain: invalid digit found in string"},
      {{"rec", "--inject-domain", ""}, "inject-domain: cannot parse integer from empty string"},
      {{"rec", "--inject-domain", "4294967296"}, "inject-domain: number too large to fit in target type"},
      {{"rec", "--topic=x"}, "unknown flag: --topic=x"},
      {{"rec", "--"}, "unknown flag: --"},
      {{"a", "b"}, "unexpected extra argument: b"},
      {{"a", "--bogus", "b"}, "unknown flag: --bogus"},
      {{"a", "b", "--bogus"}, "unexpected extra argument: b"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_replay_opts(c.args);
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
}
