/*
 * Checks the command-line front ends of the chaos tools: parse_proxy_options and proxy_banner for
 * the UDP proxy, parse_tc_apply with tc::netem_arguments for the netem backend, and
 * partition::deletion_for for turning listed firewall rules into deletions. Each test is a table
 * that pairs an argument list or rule line with the exact expected error text or result, and a
 * failing case prints its input. The error tables also fix which problem wins when several are
 * present, so the order in which the parsers check things is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "partition.hpp"
#include "proxy_command.hpp"
#include "tc.hpp"
#include "tc_options.hpp"

namespace trellic_chaos {
namespace {

using Args = std::vector<std::string>;

// Turns a parse into one comparable string: the error text on failure, or "(accepted)" on success.
// A case that parses when it should not then fails with a readable value instead of reading an
// error that is not there.
std::string proxy_error(const Args& args) {
  const auto options = parse_proxy_options(args);
  return options ? "(accepted)" : options.error();
}

// Value errors start with the option name without dashes, then the number parser's reason.
// Duration errors start with the unit being read: in "5ms:x" the high bound "x" falls back to
// milliseconds and reports "ms (default)", and "1.5s" fails because "1.5" is not an integer. Burst
// is 32-bit, so 4294967296 overflows, and a minus sign is an invalid digit.
TEST(ProxyOptions, ReportsTheFirstProblem) {
  const struct {
    Args args;
    const char* error;
  } cases[] = {
      {{}, "--listen ADDR:PORT required"},
      {{"--listen", "127.0.0.1:1"}, "--forward ADDR:PORT required"},
      {{"--forward", "127.0.0.1:1"}, "--listen ADDR:PORT required"},
      {{"--listen"}, "missing value for --listen"},
      {{"--speed", "1"}, "unknown proxy flag: --speed"},
      {{"--listen", "host:1"}, "listen: invalid socket address syntax"},
      {{"--forward", "1.2.3.4"}, "forward: invalid socket address syntax"},
      {{"--loss", "x"}, "loss: invalid float literal"},
      {{"--duplicate", ""}, "duplicate: cannot parse float from empty string"},
      {{"--reorder", "1,5"}, "reorder: invalid float literal"},
      // Probabilities outside 0..1 are refused, not clamped.
      {{"--loss", "1.5"}, "loss: 1.5 is not between 0 and 1"},
      {{"--duplicate", "-0.01"}, "duplicate: -0.01 is not between 0 and 1"},
      {{"--reorder", "nan"}, "reorder: nan is not between 0 and 1"},
      {{"--loss", "inf"}, "loss: inf is not between 0 and 1"},
      {{"--burst", "-1"}, "burst: invalid digit found in string"},
      {{"--burst", "4294967296"}, "burst: number too large to fit in target type"},
      {{"--seed", ""}, "seed: cannot parse integer from empty string"},
      {{"--jitter", "1:2:3"}, "--jitter needs N or LO:HI"},
      {{"--jitter", "5ms:x"}, "ms (default): invalid digit found in string"},
      {{"--duration", "1.5s"}, "s: invalid digit found in string"},
      // Problems are reported as they are reached, before missing addresses.
      {{"--loss", "x", "--listen", "bad"}, "loss: invalid float literal"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_error(c.args), c.error) << ::testing::PrintToString(c.args);
}

TEST(ProxyOptions, FillsTheConfigurationAndTheBanner) {
  // With only the two addresses given, seed, burst and run time take their defaults; the duration
  // default is 86400 seconds. The banner prints probabilities with three decimals and jitter
  // bounds in their own unit.
  const auto defaults = parse_proxy_options(Args{"--listen", "0.0.0.0:7400", "--forward", "[::1]:7401"});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->config.seed, 7808025022666236u);
  EXPECT_EQ(defaults->config.burst, 1u);
  EXPECT_EQ(defaults->duration, (Duration{86400, 0}));
  EXPECT_EQ(proxy_banner(*defaults),
            "proxy: 0.0.0.0:7400 -> [::1]:7401 loss=0.000 burst=1 dup=0.000 reorder=0.000 jitter=[0ns,0ns]\n");

  // Loss is given twice, "+2" shows that burst accepts a plus sign, and seed 0 is stored as given
  // rather than replaced here.
  const auto set = parse_proxy_options(Args{"--listen", "127.0.0.1:1", "--forward", "127.0.0.1:2", "--loss", "0.1",
                                            "--burst", "+2", "--duplicate", "0.0625", "--reorder", "0.0005",
                                            "--jitter", "5ms:15ms", "--seed", "0", "--duration", "2s", "--loss",
                                            "0.25"});
  ASSERT_TRUE(set);
  EXPECT_EQ(set->config.loss, 0.25);  // the later value wins
  EXPECT_EQ(set->config.seed, 0u);
  EXPECT_EQ(set->duration, (Duration{2, 0}));
  // 0.0625 and 0.0005 are ties in three decimals: they go to even, on the
  // exact binary value (0.0005 is slightly above the tie).
  EXPECT_EQ(proxy_banner(*set),
            "proxy: 127.0.0.1:1 -> 127.0.0.1:2 loss=0.250 burst=2 dup=0.062 reorder=0.001 jitter=[5ms,15ms]\n");

  // A single jitter value N sets both bounds, so the delay is constant: 20ms becomes 0 s and
  // 20,000,000 ns in each.
  const auto constant = parse_proxy_options(Args{"--listen", "127.0.0.1:1", "--forward", "127.0.0.1:2", "--jitter", "20ms"});
  ASSERT_TRUE(constant);
  EXPECT_EQ(constant->config.jitter_low, (Duration{0, 20'000'000}));
  EXPECT_EQ(constant->config.jitter_high, (Duration{0, 20'000'000}));
}

// The interface check comes after all flags are read, so a bad value is reported even when
// --interface is missing. --dev is accepted in place of --interface; the next test shows both
// yield eth0.
TEST(TcApplyOptions, ReportsTheFirstProblemAndTheInterfaceLast) {
  const struct {
    Args args;
    const char* error;
  } cases[] = {
      {{}, "--interface NAME required"},
      {{"--loss", "0.1"}, "--interface NAME required"},
      {{"--loss", "x"}, "loss: invalid float literal"},
      {{"--dev", "eth0", "--rate", "1"}, "unknown tc-apply flag: --rate"},
      {{"--dev", "eth0", "--delay"}, "missing value for --delay"},
      {{"--dev", "eth0", "--delay", "5 ms"}, "ms: invalid digit found in string"},
      {{"--dev", "eth0", "--correlation", "-1"}, "correlation: invalid digit found in string"},
      {{"--dev", "eth0", "--correlation", "99999999999"}, "correlation: number too large to fit in target type"},
      {{"--dev", "eth0", "--duplicate", ""}, "duplicate: cannot parse float from empty string"},
      {{"--dev", "eth0", "--reorder", "1e"}, "reorder: invalid float literal"},
      {{"--dev", "eth0", "--loss", "2"}, "loss: 2 is not between 0 and 1"},
      {{"--dev", "eth0", "--loss", "-0.5"}, "loss: -0.5 is not between 0 and 1"},
      {{"--dev", "eth0", "--duplicate", "nan"}, "duplicate: nan is not between 0 and 1"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_tc_apply(c.args);
    // ASSERT stops the test at the first case that unexpectedly parses, so parsed.error() is never
    // read from a success.
    ASSERT_FALSE(parsed) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// netem arguments list only the impairments that are set. Delay and jitter print in milliseconds
// with two decimals: 1s gives 1000.00ms, and a bare 250 is read as milliseconds. Probabilities
// print as percentages with two decimals. Jitter without a delay, and correlation without a
// positive loss, are left out.
TEST(TcApplyOptions, BuildsTheNetemArguments) {
  const struct {
    Args args;
    std::vector<std::string> netem;
  } cases[] = {
      {{"--interface", "eth0"}, {}},
      {{"--dev", "eth0", "--delay", "50ms", "--jitter", "10ms", "--loss", "0.05"},
       {"delay", "50.00ms", "10.00ms", "loss", "5.00%"}},
      {{"--dev", "eth0", "--delay", "1s"}, {"delay", "1000.00ms"}},
      {{"--dev", "eth0", "--delay", "250"}, {"delay", "250.00ms"}},
      {{"--dev", "eth0", "--jitter", "5ms"}, {}},  // jitter needs a delay
      {{"--dev", "eth0", "--loss", "0.05", "--correlation", "25"}, {"loss", "5.00%", "25%"}},
      {{"--dev", "eth0", "--correlation", "25"}, {}},  // correlation needs a loss
      {{"--dev", "eth0", "--loss", "0", "--correlation", "25"}, {}},
      {{"--dev", "eth0", "--duplicate", "0.5", "--reorder", "0.25"}, {"duplicate", "50.00%", "reorder", "25.00%"}},
      {{"--dev", "eth0", "--loss", "1", "--duplicate", "0"}, {"loss", "100.00%"}},  // both ends of the range
      {{"--dev", "eth0", "--loss", "0.1", "--loss", "0.2"}, {"loss", "20.00%"}},
      {{"--dev", "eth0", "--reorder", "0.000125"}, {"reorder", "0.01%"}},  // 0.0125 rounds to even
  };
  for (const auto& c : cases) {
    const auto parsed = parse_tc_apply(c.args);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->interface, "eth0");
    EXPECT_EQ(tc::netem_arguments(parsed->config), c.netem) << ::testing::PrintToString(c.args);
  }
}

// deletion_for turns an -A line whose comment is exactly the partition tag into the matching -D
// word list. Runs of spaces and tabs split words, and a quoted comment is unquoted. A line with a
// leading space, a -N or -P line, an empty line, or a comment that only contains the tag gives
// nothing.
TEST(PartitionRules, DeletesOnlyRulesTaggedExactly) {
  using Words = std::vector<std::string>;
  const struct {
    const char* line;
    std::optional<Words> deletion;
  } cases[] = {
      {"-A INPUT -s 10.0.0.1/32 -d 10.0.0.2/32 -m comment --comment trellic-chaos-partition -j DROP",
       Words{"-D", "INPUT", "-s", "10.0.0.1/32", "-d", "10.0.0.2/32", "-m", "comment", "--comment",
             "trellic-chaos-partition", "-j", "DROP"}},
      {"-A FORWARD  -s 10.0.0.1/32\t-m comment --comment \"trellic-chaos-partition\" -j DROP",
       Words{"-D", "FORWARD", "-s", "10.0.0.1/32", "-m", "comment", "--comment", "trellic-chaos-partition", "-j",
             "DROP"}},
      {"-A INPUT -m comment --comment trellic-chaos-partition-old -j DROP", std::nullopt},
      {"-A INPUT -m comment --comment \"not trellic-chaos-partition\" -j DROP", std::nullopt},
      {"-A INPUT -s trellic-chaos-partition -j DROP", std::nullopt},
      {"-N trellic-chaos-partition", std::nullopt},
      {"-P INPUT ACCEPT", std::nullopt},
      {" -A INPUT -m comment --comment trellic-chaos-partition -j DROP", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(partition::deletion_for(c.line), c.deletion) << c.line;
}

}  // namespace
}  // namespace trellic_chaos
