// trellic-chaos against the real iptables, ip and tc, inside the network
// namespace that scripts/netns-run makes for this test: rules and links
// change there and vanish with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "trellic/testing/run_program.hpp"
#include "own_namespace.hpp"

namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using trellic_testing::ProgramResult;

// Every helper and chaos command gets a 20 s limit, so a hung tool fails the test instead of
// stalling it.
ProgramResult run(Args argv) { return trellic_testing::run_program(argv, {.timeout = 20s}); }

ProgramResult chaos(Args args) {
  args.insert(args.begin(), CHAOS_PATH);
  return run(args);
}

// The rules of the three chains that carry the partition tag anywhere.
std::vector<std::string> rules_mentioning(const std::string& word) {
  std::vector<std::string> found;
  // iptables -S prints each rule as the arguments that would add it, so a plain text search finds
  // the tag line by line.
  for (const char* chain : {"FORWARD", "INPUT", "OUTPUT"}) {
    std::istringstream listing(run({"iptables", "-S", chain}).out);
    for (std::string line; std::getline(listing, line);) {
      if (line.find(word) != std::string::npos) found.push_back(line);
    }
  }
  return found;
}

class RealTools : public ::testing::Test {
 protected:
  // The test is skipped, not failed, when not root or when outside the namespace that netns-run
  // provides.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "changing rules and links needs root";
    if (!trellic_chaos_test::in_own_network_namespace()) GTEST_SKIP() << "run through scripts/netns-run (ctest does)";
  }
};

TEST_F(RealTools, PartitionRulesAreTaggedAndOnlyTheyAreRemoved) {
  ASSERT_EQ(run({"iptables", "-A", "INPUT", "-s", "10.9.0.99", "-j", "DROP"}).status, 0);
  ASSERT_EQ(run({"iptables", "-A", "INPUT", "-s", "10.9.0.98", "-m", "comment", "--comment",
                 "trellic-chaos-partition-old", "-j", "DROP"}).status, 0);

  for (int round = 0; round < 2; ++round) {  // a second run replaces the first
    const ProgramResult applied = chaos({"partition", "--group-a", "10.9.0.1,10.9.0.2", "--group-b", "10.9.0.10"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_TRUE(applied.out.starts_with("partition: A(2) vs B(1) up\n"));
    // Two hosts against one give two pairs, each blocked both ways. The listing holds 8 tagged
    // rules, 4 of them in FORWARD, and still 8 after the second round.
    const auto tagged = rules_mentioning("--comment trellic-chaos-partition -j DROP");
    EXPECT_EQ(tagged.size(), 8u);
    EXPECT_EQ(std::count_if(tagged.begin(), tagged.end(), [](const std::string& r) { return r.starts_with("-A FORWARD"); }), 4);
    EXPECT_NE(std::find(tagged.begin(), tagged.end(),
                        "-A INPUT -s 10.9.0.10/32 -d 10.9.0.2/32 -m comment --comment trellic-chaos-partition -j DROP"),
              tagged.end());
  }

  const ProgramResult cleared = chaos({"partition-clear"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_EQ(cleared.out, "partition-clear: ok\n");
  // The pattern needs " -j DROP" right after the tag, so the rule tagged
  // trellic-chaos-partition-old never matches it.
  EXPECT_TRUE(rules_mentioning("--comment trellic-chaos-partition -j DROP").empty());
  EXPECT_EQ(rules_mentioning("10.9.0.9").size(), 2u);  // the untagged and the other comment stay

  // With --duration 0 the command sets the rules, clears them at once and reports it, leaving no
  // tagged rule behind.
  const ProgramResult timed = chaos({"partition", "--group-a", "10.9.0.1", "--group-b", "10.9.0.10", "--duration", "0"});
  EXPECT_EQ(timed.status, 0) << timed.err;
  EXPECT_TRUE(timed.out.ends_with("partition: cleared after 0 s\n"));
  EXPECT_TRUE(rules_mentioning("--comment trellic-chaos-partition -j DROP").empty());
}

TEST_F(RealTools, FlappingTakesTheLinkDownAndLeavesItUp) {
  // A veth pair gives a link that exists only inside this namespace.
  ASSERT_EQ(run({"ip", "link", "add", "chaos-a", "type", "veth", "peer", "name", "chaos-b"}).status, 0);
  ASSERT_EQ(run({"ip", "link", "set", "dev", "chaos-a", "up"}).status, 0);
  // The 100 ms total ends before the first 300 ms interval. Starting down gives one down step and
  // no up step, and the command still leaves the link up.
  const ProgramResult flapped =
      chaos({"endpoint-flap", "--interface", "chaos-a", "--start-down", "--interval", "300ms", "--total", "100ms"});
  EXPECT_EQ(flapped.status, 0) << flapped.err;
  EXPECT_NE(flapped.out.find("endpoint-flap: stats up=0 down=1 total="), std::string::npos) << flapped.out;
  const std::string state = run({"ip", "-o", "link", "show", "dev", "chaos-a"}).out;
  // In ip -o output the flags contain ",UP" when the link is set up.
  EXPECT_NE(state.find(",UP"), std::string::npos) << state;

  // Shell syntax in a name reaches ip and tc as one word, which they refuse.
  const std::filesystem::path marker = std::filesystem::temp_directory_path() / "chaos-injected";
  // Any shell expansion of these names would create the marker file, so its absence after each run
  // shows that no shell read them.
  for (const Args& args : {Args{"endpoint-flap", "--dev", "chaos-a; touch " + marker.string(), "--total", "0"},
                           Args{"tc-clear", "--dev", "$(touch " + marker.string() + ")"}}) {
    const ProgramResult refused = chaos(args);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
  // Deleting one end of a veth pair removes its peer as well.
  run({"ip", "link", "del", "chaos-a"});
}

TEST_F(RealTools, NetemComesAndGoesAndARefusedOneKeepsThePreviousRoot) {
  ASSERT_EQ(run({"ip", "link", "add", "chaos-c", "type", "veth", "peer", "name", "chaos-d"}).status, 0);
  // A pfifo root with its own handle and limit lets the test see whether a refused tc-apply left
  // the previous root in place.
  ASSERT_EQ(run({"tc", "qdisc", "add", "dev", "chaos-c", "root", "handle", "7:", "pfifo", "limit", "77"}).status, 0);

  // A loss correlation of 200 % is refused (as is any netem where the kernel
  // has none).
  const ProgramResult refused = chaos({"tc-apply", "--dev", "chaos-c", "--loss", "0.05", "--correlation", "200"});
  EXPECT_EQ(refused.status, 1);
  // Only the fixed start of the error text is matched, up to the exit code.
  EXPECT_TRUE(refused.err.starts_with("tc-apply: tc fehlgeschlagen (exit Some(")) << refused.err;
  const std::string kept = run({"tc", "qdisc", "show", "dev", "chaos-c"}).out;
  EXPECT_TRUE(kept.starts_with("qdisc pfifo 7: root") && kept.find("limit 77p") != std::string::npos) << kept;

  const ProgramResult applied = chaos({"tc-apply", "--dev", "chaos-c", "--delay", "50ms", "--loss", "0.05"});
  // A kernel without netem makes tc report an unknown qdisc kind. The link is removed before
  // skipping.
  if (applied.err.find("qdisc kind is unknown") != std::string::npos) {
    run({"ip", "link", "del", "chaos-c"});
    GTEST_SKIP() << "this kernel has no netem queueing discipline: the real tc run is skipped; the stand-in tests "
                    "check tc's argument vectors";
  }
  EXPECT_EQ(applied.status, 0) << applied.err;
  const std::string shown = run({"tc", "qdisc", "show", "dev", "chaos-c"}).out;
  EXPECT_NE(shown.find("netem"), std::string::npos) << shown;
  EXPECT_NE(shown.find("delay 50ms"), std::string::npos) << shown;
  // The loss is given as the fraction 0.05, and tc shows it as 5%.
  EXPECT_NE(shown.find("loss 5%"), std::string::npos) << shown;
  EXPECT_EQ(chaos({"tc-clear", "--dev", "chaos-c"}).status, 0);
  EXPECT_EQ(run({"tc", "qdisc", "show", "dev", "chaos-c"}).out.find("netem"), std::string::npos);
  run({"ip", "link", "del", "chaos-c"});
}

}  // namespace
