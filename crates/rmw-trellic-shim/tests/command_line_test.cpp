/*
 * Tests parse_command_line, which returns a variant. It holds ShimArguments for a normal run, or
 * ShowVersion, ShowHelp or UnknownArgument when one of those ends parsing. The cases fix how an
 * option takes its value, what a trailing option without a value does, and which domain strings
 * are accepted.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

namespace trellic_ros2_shim {
namespace {

// Records a failure but still returns a default ShimArguments when parsing gave another
// alternative, so the caller can read fields without a bad variant access.
ShimArguments parsed(std::vector<std::string> args) {
  const ParsedCommandLine result = parse_command_line(args);
  EXPECT_TRUE(std::holds_alternative<ShimArguments>(result));
  return std::holds_alternative<ShimArguments>(result) ? std::get<ShimArguments>(result) : ShimArguments{};
}

TEST(CommandLineTest, OptionsTakeTheNextArgumentWhereverTheyStand) {
  // -x.yaml becomes the config path even though it starts with a hyphen. The first bare word
  // becomes the subcommand and later bare words become positional, with options allowed between
  // them.
  const ShimArguments a =
      parsed({"--config", "-x.yaml", "topic", "--log-level", "debug", "/a", "--enclave", "/e", "extra"});
  EXPECT_EQ(a.config_path, "-x.yaml");
  EXPECT_EQ(a.log_level, "debug");
  EXPECT_EQ(a.enclave, "/e");
  EXPECT_EQ(a.subcommand, "topic");
  EXPECT_EQ(a.positional, (std::vector<std::string>{"/a", "extra"}));

  // An empty first word still counts as the subcommand.
  EXPECT_EQ(parsed({"", "x"}).subcommand, "");
}

TEST(CommandLineTest, OptionWithoutValueAtTheEnd) {
  // A trailing --config or --enclave with no value clears what an earlier one set, and so does
  // --domain, while a trailing --log-level keeps its earlier warn.
  const ShimArguments a = parsed({"--config", "a.yaml", "--enclave", "/e", "--log-level", "warn", "--config"});
  EXPECT_EQ(a.config_path, std::nullopt);
  EXPECT_EQ(parsed({"--enclave", "/e", "--enclave"}).enclave, std::nullopt);
  EXPECT_EQ(parsed({"--log-level", "warn", "--log-level"}).log_level, "warn");
  EXPECT_EQ(parsed({"--domain", "3", "--domain"}).domain_override, std::nullopt);
}

// A sign and leading zeros are accepted. A later invalid --domain clears an earlier valid one, and
// 2147483648, one past the int32 maximum, is refused.
TEST(CommandLineTest, DomainOverrideCountsOnlyForA32BitInteger) {
  const std::pair<std::vector<std::string>, std::optional<std::int32_t>> cases[] = {
      {{"--domain", "7"}, 7},
      {{"--domain", "-2"}, -2},
      {{"--domain", "+0042"}, 42},
      {{"--domain", "x"}, std::nullopt},
      {{"--domain", "7", "--domain", "x"}, std::nullopt},
      {{"--domain", "2147483648"}, std::nullopt},
      {{"--domain", ""}, std::nullopt},
  };
  for (const auto& [args, domain] : cases) EXPECT_EQ(parsed(args).domain_override, domain) << args.back();
}

// Parsing ends at the first -V, help flag or unknown option, so nothing after it is examined. -V
// taken as the value of --config is not a flag, which is why the third case reaches -h. A lone
// hyphen is unknown.
TEST(CommandLineTest, VersionHelpAndUnknownOptionsStopWhereTheyStand) {
  EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse_command_line(std::vector<std::string>{"info", "-V", "--bad"})));
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_command_line(std::vector<std::string>{"--help", "--bad"})));
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_command_line(std::vector<std::string>{"--config", "-V", "-h"})));
  const ParsedCommandLine unknown = parse_command_line(std::vector<std::string>{"--bad", "--help"});
  ASSERT_TRUE(std::holds_alternative<UnknownArgument>(unknown));
  EXPECT_EQ(std::get<UnknownArgument>(unknown).argument, "--bad");
  EXPECT_TRUE(std::holds_alternative<UnknownArgument>(parse_command_line(std::vector<std::string>{"-"})));
}

}  // namespace
}  // namespace trellic_ros2_shim
