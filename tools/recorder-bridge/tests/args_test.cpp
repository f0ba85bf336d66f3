/*
 * Checks parse_args against command lines: the Args that accepted lines yield, the forms
 * --duration takes, that a help word wins wherever it stands, and the exact error text of each
 * usage error. parsed_args fails the current test with the parser's error when a line is rejected.
 * It then returns default Args, so the comparison still runs and shows the case.
 */
#include "args.hpp"

#include <gtest/gtest.h>

using trellic_recorder_bridge::Args;
using trellic_recorder_bridge::HelpRequested;
using trellic_recorder_bridge::parse_args;
using Words = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

Args parsed_args(const Words& words) {
  auto parsed = parse_args(words);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  // std::get<Args> assumes that no case here asks for help; one that did would throw
  // std::bad_variant_access.
  return parsed ? std::get<Args>(*parsed) : Args{};
}

}  // namespace

TEST(Args, AcceptedCommandLines) {
  struct Case {
    Words words;
    Args args;
  };
  const Case cases[] = {
      {{"--out", "a.trlcrec", "--topic", "chatter:std_msgs::msg::String"},
       {.out = "a.trlcrec", .topics = {{"chatter", "std_msgs::msg::String"}}}},
      // Later --out, --domain and --duration win; topics keep order and duplicates.
      {{"--out", "a", "--domain", "+7", "--topic", "t:T", "--out", "b", "--domain", "4294967295", "--topic", "t:T",
        "--duration", "1", "--duration", "2s"},
       {.out = "b", .domain = 4294967295u, .topics = {{"t", "T"}, {"t", "T"}}, .duration = 2s}},
      // Values are taken as they are, even when they look like flags; names may be empty.
      {{"--out", "--topic", "--topic", ":"}, {.out = "--topic", .topics = {{"", ""}}}},
      {{"--topic", "odom:", "--out", "x"}, {.out = "x", .topics = {{"odom", ""}}}},
      {{"--out", "x", "--topic", "n:a::b::C"}, {.out = "x", .topics = {{"n", "a::b::C"}}}},
  };
  // c.words[1] is printed to tell a failing case apart, so every case here has at least two words.
  for (const Case& c : cases) EXPECT_EQ(parsed_args(c.words), c.args) << c.words[1];
}

TEST(Args, Durations) {
  struct Case {
    const char* text;
    std::chrono::nanoseconds duration;
  };
  // A bare number is read as milliseconds, and an s or ms suffix sets the unit. A leading plus
  // sign and white space around the value are accepted, and zero is allowed.
  const Case cases[] = {
      {"1500", 1500ms}, {"1500ms", 1500ms}, {"2s", 2s},      {" 2s\t", 2s},        {"0", 0ms},
      {"+3ms", 3ms},    {"\xC2\xA0" "4s\xE3\x80\x80", 4s},  // Unicode white space around it
      // Beyond what nanoseconds hold the wait is as good as endless.
      {"18446744073709551615s", std::chrono::nanoseconds(INT64_MAX)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed_args({"--out", "o", "--topic", "t:T", "--duration", c.text}).duration, c.duration) << c.text;
  }
}

TEST(Args, HelpWinsWhereverItStands) {
  // Help is found before any other word is checked. A later --bogus or a domain of -1 still yields
  // HelpRequested, and so does a bare help word.
  for (const Words& words : {Words{"-h"}, Words{"--help", "--bogus"}, Words{"--out", "x", "help"},
                             Words{"--out", "x", "--help", "--domain", "-1"}}) {
    auto parsed = parse_args(words);
    ASSERT_TRUE(parsed.has_value()) << words.back();
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(*parsed));
  }
}

TEST(Args, UsageErrors) {
  struct Case {
    Words words;
    const char* error;
  };
  // Each error names what failed: domain, or for a duration the unit it was read under (s, ms, or
  // ms-default for a bare number). "2 s" fails under s because the space stays among the digits.
  // "7x" has no known suffix, so it fails as ms-default. "ms" leaves no digits at all.
  const Case cases[] = {
      {{}, "--out FILE required"},
      {{"--topic", "t:T"}, "--out FILE required"},
      {{"--out", "x"}, "at least one --topic NAME:TYPE required"},
      {{"--out"}, "missing value for --out"},
      {{"--out", "x", "--topic"}, "missing value for --topic"},
      {{"--out", "x", "-o", "y"}, "unknown flag: -o"},
      {{"--out", "x", "--HELP"}, "unknown flag: --HELP"},
      {{"--out", "x", "--topic", "chatter"}, "topic must be NAME:TYPE, got chatter"},
      {{"--domain", "-1"}, "domain: invalid digit found in string"},
      {{"--domain", "4294967296"}, "domain: number too large to fit in target type"},
      {{"--domain", ""}, "domain: cannot parse integer from empty string"},
      {{"--duration", "2 s"}, "s: invalid digit found in string"},
      {{"--duration", "ms"}, "ms: cannot parse integer from empty string"},
      {{"--duration", "7x"}, "ms-default: invalid digit found in string"},
      {{"--duration", "1.5s"}, "s: invalid digit found in string"},
      {{"--duration", "18446744073709551616"}, "ms-default: number too large to fit in target type"},
      // The first bad pair decides.
      {{"--domain", "x", "--bogus", "1"}, "domain: invalid digit found in string"},
  };
  // ASSERT_FALSE ends the case before error() is read from a result that holds a value.
  for (const Case& c : cases) {
    auto parsed = parse_args(c.words);
    ASSERT_FALSE(parsed.has_value()) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
}
