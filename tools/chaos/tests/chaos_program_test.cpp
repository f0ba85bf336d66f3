// trellic-chaos as a black box. The back ends run against stand-ins for tc,
// iptables and ip that are alone on the search path and record every call.
// The test runs in a network namespace of its own besides, so not even a
// mistake here can reach the host's queueing, firewall or links.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "trellic/testing/run_program.hpp"
#include "own_namespace.hpp"

namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Calls = std::vector<Args>;
using trellic_testing::ProgramResult;

// The comment tag every partition DROP rule carries; partition-clear deletes only rules whose
// comment is exactly this.
constexpr const char kTag[] = "trellic-chaos-partition";

// The exact argument vector expected for one tagged DROP rule in chain from source to destination.
Args drop_rule(const char* chain, const char* source, const char* destination) {
  return {"iptables", "-A", chain, "-s", source, "-d", destination, "-m", "comment", "--comment", kTag, "-j", "DROP"};
}

// Each partition run and each partition-clear first lists the chains in this order: FORWARD,
// INPUT, OUTPUT.
const Calls kListings = {{"iptables", "-S", "FORWARD"}, {"iptables", "-S", "INPUT"}, {"iptables", "-S", "OUTPUT"}};

Calls concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A directory with the three stand-ins, and runs of the program with it
// first on the search path.
class StubTools {
 public:
  StubTools() {
    char pattern[] = "/tmp/chaos-stubs-XXXXXX";
    // mkdtemp replaces the X's in pattern and creates the directory with mode 0700.
    dir_ = ::mkdtemp(pattern);
    // The directory is opened to 0755 so that the run dropped to uid 65534 can still find and
    // execute the stub tools.
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    for (const char* name : {"tc", "iptables", "ip"}) {
      const std::filesystem::path stub = dir_ / name;
      // Each of tc, iptables and ip is a copy of the same script.
      std::filesystem::copy_file(TRELLIC_SOURCE_DIR "/tools/chaos/tests/stub_tool.sh", stub);
      std::filesystem::permissions(stub, std::filesystem::perms(0755));
    }
  }
  ~StubTools() { std::filesystem::remove_all(dir_); }

  const std::filesystem::path& dir() const { return dir_; }

  // Runs trellic-chaos with args; env holds NAME=value settings for the
  // stand-ins, prefix goes before the program (another launcher), and path
  // replaces the search path.
  ProgramResult run(const Args& args, const Args& env = {}, const Args& prefix = {},
                    const std::string& path = {}) const {
    // Only the stand-ins are on the path (they need nothing else), so the
    // real tools are never found.
    Args argv{"/usr/bin/env", "PATH=" + (path.empty() ? dir_.string() : path), "STUB_DIR=" + dir_.string()};
    // The extra environment settings follow PATH and STUB_DIR, then the launcher prefix, the
    // program and its arguments. /usr/bin/env applies the settings and starts whatever comes next.
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), prefix.begin(), prefix.end());
    argv.push_back(CHAOS_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    // The working directory is the stub directory, so a shell that ran "touch injected" would
    // leave a file there for the test to see.
    return trellic_testing::run_program(argv, {.timeout = 20s, .working_directory = dir_.string()});
  }

  // Every call so far, in order.
  Calls calls() const {
    Calls all;
    // Each call is one line whose words are separated by the 0x1F unit separator, so spaces and
    // shell syntax stay inside a word.
    std::ifstream in(dir_ / "calls");
    for (std::string line; std::getline(in, line);) {
      Args call;
      std::istringstream words(line);
      for (std::string word; std::getline(words, word, '\x1f');) call.push_back(word);
      // getline drops an empty final field. For "a\x1fb\x1f" it yields "a" and "b", and this line
      // adds the empty third word back.
      if (!line.empty() && line.back() == '\x1f') call.push_back("");
      all.push_back(call);
    }
    return all;
  }
  // Removing the file starts an empty record for the next run.
  void clear_calls() const { std::filesystem::remove(dir_ / "calls"); }
  void set_listing(const std::string& chain, const std::string& text) const {
    // Writes text to iptables-list-CHAIN in the stub directory; the partition-clear test gives
    // each chain a listing this way.
    std::ofstream(dir_ / ("iptables-list-" + chain)) << text;
  }

 private:
  std::filesystem::path dir_;
};

class ChaosBackends : public ::testing::Test {
 protected:
  void SetUp() override {
    // The back ends are exercised only as root inside a private network namespace; otherwise the
    // test is skipped, not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "the back ends run only for root; the non-root test covers this user";
    if (!trellic_chaos_test::in_own_network_namespace()) GTEST_SKIP() << "run through scripts/netns-run (ctest does)";
  }
  StubTools stubs_;
};

TEST_F(ChaosBackends, StartTheToolsWithExactArgumentVectors) {
  const struct {
    Args args;
    Calls calls;
    const char* out;
  } cases[] = {
      {{"tc-apply", "--interface", "eth0", "--loss", "0.05", "--delay", "50ms", "--jitter", "10ms"},
       {{"tc", "qdisc", "replace", "dev", "eth0", "root", "netem", "delay", "50.00ms", "10.00ms", "loss", "5.00%"}},
       "tc-apply: netem on eth0 ok\n"},
      {{"tc-apply", "--dev", "eth0"}, {{"tc", "qdisc", "replace", "dev", "eth0", "root", "netem"}},
       "tc-apply: netem on eth0 ok\n"},
      {{"tc-clear", "eth0", "--dev", "eth0", "--interface", "eth1", "--verbose"},
       {{"tc", "qdisc", "del", "dev", "eth1", "root"}}, "tc-clear: ok on eth1\n"},
      // Shell syntax in a name is one word for the tool, and nothing runs it.
      {{"tc-clear", "--dev", "eth0; touch injected"}, {{"tc", "qdisc", "del", "dev", "eth0; touch injected", "root"}},
       "tc-clear: ok on eth0; touch injected\n"},
      {{"endpoint-flap", "--dev", "$(touch injected)", "--total", "0"},
       {{"ip", "link", "set", "dev", "$(touch injected)", "up"}},
       "endpoint-flap: dev=$(touch injected) interval=5s total=0ns\n"},
      {{"partition", "--group-a", "10.0.0.1, 10.0.0.2", "--group-b", "`touch injected`"},
       concat({kListings,
               {drop_rule("FORWARD", "10.0.0.1", "`touch injected`"), drop_rule("FORWARD", "`touch injected`", "10.0.0.1"),
                drop_rule("INPUT", "10.0.0.1", "`touch injected`"), drop_rule("INPUT", "`touch injected`", "10.0.0.1"),
                drop_rule("FORWARD", "10.0.0.2", "`touch injected`"), drop_rule("FORWARD", "`touch injected`", "10.0.0.2"),
                drop_rule("INPUT", "10.0.0.2", "`touch injected`"), drop_rule("INPUT", "`touch injected`", "10.0.0.2")}}),
       "partition: A(2) vs B(1) up\n"
       "partition: applied (no --duration \u2192 manuell mit partition-clear loeschen)\n"},
  };
  for (const auto& c : cases) {
    // Clearing before each case makes the comparison cover only that case's calls.
    stubs_.clear_calls();
    const ProgramResult result = stubs_.run(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(stubs_.calls(), c.calls) << ::testing::PrintToString(c.args);
    // Only the start of the output is checked, since a run may print more lines after it.
    EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
    // Had any name reached a shell, "touch injected" would have created this file in the working
    // directory.
    EXPECT_FALSE(std::filesystem::exists(stubs_.dir() / "injected"));
  }
}

TEST_F(ChaosBackends, ReportToolFailuresWithTheirStatusAndStandardError) {
  const struct {
    Args args;
    Args env;
    const char* err;
  } cases[] = {
      {{"tc-apply", "--dev", "eth0", "--loss", "0.5"},
       {"STUB_FAIL_MATCH=netem", "STUB_FAIL_STATUS=2", "STUB_FAIL_STDERR=Error: Illegal \"loss percent\"\n"},
       "tc-apply: tc fehlgeschlagen (exit Some(2)): Error: Illegal \"loss percent\"\n\n"},
      {{"tc-clear", "--dev", "eth0"}, {"STUB_KILL_MATCH=del"}, "tc-clear: tc fehlgeschlagen (exit None): \n"},
      {{"tc-clear", "--dev", "eth0"}, {"STUB_FAIL_MATCH=del", "STUB_FAIL_STDERR=\xff no qdisc"},
       "tc-clear: tc fehlgeschlagen (exit Some(1)): \xEF\xBF\xBD no qdisc\n"},
      {{"partition", "--group-a", "10.0.0.1", "--group-b", "10.0.0.2"},
       {"STUB_FAIL_MATCH=-A INPUT", "STUB_FAIL_STATUS=4", "STUB_FAIL_STDERR=iptables: Resource problem.\n"},
       "partition apply: iptables fehlgeschlagen (exit Some(4)): iptables: Resource problem.\n\n"},
      {{"endpoint-flap", "--dev", "eth9", "--total", "5s"},
       {"STUB_FAIL_MATCH=eth9", "STUB_FAIL_STDERR=Cannot find device \"eth9\"\n"},
       "endpoint-flap: ip fehlgeschlagen (exit Some(1)): Cannot find device \"eth9\"\n\n"},
  };
  for (const auto& c : cases) {
    // The environment settings make the stub whose call matches STUB_FAIL_MATCH exit with the
    // given status and standard error. The expected text shows tc's bytes passed on, with an
    // invalid byte replaced by U+FFFD.
    const ProgramResult result = stubs_.run(c.args, c.env);
    EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.err, c.err);
  }
  // A failing change ends the flapping without the final "up".
  stubs_.clear_calls();
  // The first call, "up" on eth9, already fails, so no later change and no closing "up" follow it.
  stubs_.run({"endpoint-flap", "--dev", "eth9", "--total", "5s"}, {"STUB_FAIL_MATCH=eth9"});
  EXPECT_EQ(stubs_.calls(), (Calls{{"ip", "link", "set", "dev", "eth9", "up"}}));
  // So does the first refused rule: the rules before it stay.
  stubs_.clear_calls();
  stubs_.run({"partition", "--group-a", "10.0.0.1", "--group-b", "10.0.0.2"}, {"STUB_FAIL_MATCH=-A INPUT"});
  // The three listings come first, then FORWARD a to b and FORWARD b to a succeed. INPUT a to b is
  // recorded and refused, which gives 3 + 3 = 6 calls.
  EXPECT_EQ(stubs_.calls().size(), kListings.size() + 3);
}

TEST_F(ChaosBackends, ReportToolsThatCannotStart) {
  // An empty directory as the search path means no tool can be found, which the program reports as
  // os error 2.
  const std::string empty = (stubs_.dir() / "empty").string();
  std::filesystem::create_directory(empty);
  const struct {
    Args args;
    const char* err;
  } cases[] = {
      {{"tc-apply", "--dev", "eth0"}, "tc-apply: konnte tc nicht starten: No such file or directory (os error 2)\n"},
      {{"tc-clear", "--dev", "eth0"}, "tc-clear: konnte tc nicht starten: No such file or directory (os error 2)\n"},
      {{"partition", "--group-a", "a", "--group-b", "b"},
       "partition apply: konnte iptables nicht starten: No such file or directory (os error 2)\n"},
      {{"partition-clear"}, "partition-clear: konnte iptables nicht starten: No such file or directory (os error 2)\n"},
      {{"endpoint-flap", "--dev", "eth0"}, "endpoint-flap: konnte ip nicht starten: No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = stubs_.run(c.args, {}, {}, empty);
    EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(ChaosBackends, PartitionClearDeletesExactlyTheTaggedRulesAndReportsFailedDeletions) {
  // The listings mix in cases that must be left alone: "\r\n" line endings, a policy line, an
  // untagged rule, a tag with a suffix, and the tag inside a longer quoted comment. Next to them
  // sit exact tags, with and without quotes and without a final newline.
  stubs_.set_listing("FORWARD",
                     "-P FORWARD ACCEPT\r\n"
                     "-A FORWARD -s 10.0.0.1/32 -d 10.0.0.2/32 -m comment --comment trellic-chaos-partition -j DROP\r\n"
                     "-A FORWARD -s 10.0.0.3/32 -j DROP\n");
  stubs_.set_listing("INPUT",
                     "-A INPUT -m comment --comment trellic-chaos-partition-old -j DROP\n"
                     "-A INPUT -m comment --comment \"keep trellic-chaos-partition\" -j DROP\n"
                     "-A INPUT -s 10.0.0.2/32 -m comment --comment \"trellic-chaos-partition\" -j DROP");
  stubs_.set_listing("OUTPUT", "-A OUTPUT -d 10.0.0.9/32 -m comment --comment trellic-chaos-partition -j DROP\n");
  // The deletions repeat a rule's words from the listing with "-A" turned into "-D" and the quotes
  // around the tag removed.
  const Calls deletions = {
      {"iptables", "-D", "FORWARD", "-s", "10.0.0.1/32", "-d", "10.0.0.2/32", "-m", "comment", "--comment", kTag, "-j",
       "DROP"},
      {"iptables", "-D", "INPUT", "-s", "10.0.0.2/32", "-m", "comment", "--comment", kTag, "-j", "DROP"},
      {"iptables", "-D", "OUTPUT", "-d", "10.0.0.9/32", "-m", "comment", "--comment", kTag, "-j", "DROP"},
  };
  // An extra argument to partition-clear does not make it fail.
  ProgramResult result = stubs_.run({"partition-clear", "ignored"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "partition-clear: ok\n");
  // Each chain is listed and its tagged rules are deleted before the next chain is listed.
  EXPECT_EQ(stubs_.calls(), concat({{kListings[0], deletions[0], kListings[1], deletions[1], kListings[2], deletions[2]}}));

  // A failed deletion is reported; the others are still tried.
  stubs_.clear_calls();
  result = stubs_.run({"partition-clear"}, {"STUB_FAIL_MATCH=-D FORWARD", "STUB_FAIL_STDERR=Bad rule\n"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "partition-clear: iptables fehlgeschlagen (exit Some(1)): Bad rule\n\n");
  // The failing FORWARD deletion still leaves all 3 listings and 3 deletions recorded, but the
  // exit status is 1.
  EXPECT_EQ(stubs_.calls().size(), 6u);

  // A chain that cannot be listed is skipped.
  stubs_.clear_calls();
  result = stubs_.run({"partition-clear"}, {"STUB_FAIL_MATCH=-S INPUT"});
  EXPECT_EQ(result.status, 0) << result.err;
  // INPUT's listing fails, so none of its rules are deleted and the run still ends with status 0.
  EXPECT_EQ(stubs_.calls(), concat({{kListings[0], deletions[0], kListings[1], kListings[2], deletions[2]}}));
}

TEST_F(ChaosBackends, TimedRunsUndoTheirChange) {
  // The cases cover three timed runs. The 1500 ms partition adds four rules and lists the chains
  // again when clearing. The flap starting down with a 100 ms total goes down once and then ends
  // up. A zero total makes only the closing "up".
  const struct {
    Args args;
    Calls calls;
    std::string last_line;
  } cases[] = {
      {{"partition", "--group-a", "a", "--group-b", "b", "--duration", "1500ms"},
       concat({kListings,
               {drop_rule("FORWARD", "a", "b"), drop_rule("FORWARD", "b", "a"), drop_rule("INPUT", "a", "b"),
                drop_rule("INPUT", "b", "a")},
               kListings}),
       "partition: cleared after 1 s"},
      {{"endpoint-flap", "--interface", "eth0", "--start-down", "--interval", "300ms", "--total", "100ms"},
       {{"ip", "link", "set", "dev", "eth0", "down"}, {"ip", "link", "set", "dev", "eth0", "up"}},
       "endpoint-flap: stats up=0 down=1 total="},
      {{"endpoint-flap", "--interface", "eth0", "--interval", "0", "--total", "0"},
       {{"ip", "link", "set", "dev", "eth0", "up"}},
       "endpoint-flap: stats up=0 down=0 total="},
  };
  for (const auto& c : cases) {
    stubs_.clear_calls();
    const ProgramResult result = stubs_.run(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(stubs_.calls(), c.calls) << ::testing::PrintToString(c.args);
    // Prefixing "\n" makes the expected text match only at the start of a line after the first.
    EXPECT_NE(result.out.find("\n" + c.last_line), std::string::npos) << result.out;
  }
}

TEST_F(ChaosBackends, AFailedFinalUpIsAFailure) {
  const ProgramResult result =
      stubs_.run({"endpoint-flap", "--dev", "eth0", "--total", "0"}, {"STUB_FAIL_MATCH=up", "STUB_FAIL_STDERR=no\n"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "endpoint-flap: ip fehlgeschlagen (exit Some(1)): no\n\n");
  // When the closing "up" fails, the statistics line is not printed.
  EXPECT_EQ(result.out.find("stats"), std::string::npos);
}

// A timed run holds SIGINT and SIGTERM back from before its first change, so
// an interrupt from then on still undoes the change. One that comes earlier
// may end the program before it has changed anything, which is nothing to
// undo: the launcher sends SIGTERM only once the first tool call is recorded
// (within 10 s), not after a fixed time that a loaded machine may not reach.
TEST_F(ChaosBackends, AnInterruptRestoresBeforeTheProgramEnds) {
  // The sh -c script runs the program in the background and polls every 10 ms, at most 1000 times
  // (about 10 s), until the calls file is non-empty. It then sends SIGTERM and waits.
  // "terminate-once-changing" becomes $0, so "$@" is the program and its arguments, and wait
  // passes on the program's status.
  const Args terminate_once_changing{
      "/bin/sh", "-c",
      "\"$@\" & program=$!\n"
      "tries=0\n"
      "while [ ! -s \"$STUB_DIR/calls\" ] && [ $tries -lt 1000 ]; do /bin/sleep 0.01; tries=$((tries + 1)); done\n"
      "kill -TERM $program\n"
      "wait $program\n",
      "terminate-once-changing"};
  const struct {
    Args args;
    Calls calls_at_end;  // the restoring calls
    std::string out_end;  // a regular expression
  } cases[] = {
      // Cut short well before its 60 s; the clearing itself may take a
      // moment on a loaded machine.
      {{"partition", "--group-a", "a", "--group-b", "b", "--duration", "60s"}, kListings,
       "partition: cleared after [0-9] s\n"},
      {{"endpoint-flap", "--dev", "eth0", "--interval", "60s", "--total", "120s"},
       {{"ip", "link", "set", "dev", "eth0", "up"}, {"ip", "link", "set", "dev", "eth0", "up"}},
       "endpoint-flap: stats up=1 down=0 total="},
  };
  for (const auto& c : cases) {
    stubs_.clear_calls();
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult result = stubs_.run(c.args, {}, terminate_once_changing);
    // Well under the 60 s or 120 s the runs asked for, so the signal cut them short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    // 128 + SIGTERM, which is 143 on Linux, is the status of a run ended by SIGTERM after
    // restoring.
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
    const Calls calls = stubs_.calls();
    ASSERT_GE(calls.size(), c.calls_at_end.size());
    // Only the last calls are compared, since what came before depends on when the signal arrived.
    EXPECT_EQ(Calls(calls.end() - static_cast<long>(c.calls_at_end.size()), calls.end()), c.calls_at_end);
    EXPECT_THAT(result.out, ::testing::ContainsRegex(c.out_end));
  }
}

TEST(ChaosProgram, RefusesNonRootCallersBeforeStartingAnything) {
  StubTools stubs;
  // When the test runs as root, setpriv drops to uid and gid 65534 with no groups. Otherwise the
  // run already has a non-root user and needs no prefix.
  const Args as_nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const struct {
    Args args;
    const char* err;
  } cases[] = {
      {{"tc-apply", "--dev", "eth0"}, "tc-apply: tc benoetigt root oder CAP_NET_ADMIN\n"},
      {{"tc-clear", "--dev", "eth0"}, "tc-clear: tc benoetigt root oder CAP_NET_ADMIN\n"},
      {{"partition", "--group-a", "a", "--group-b", "b"}, "partition apply: iptables benoetigt root\n"},
      {{"partition-clear"}, "partition-clear: iptables benoetigt root\n"},
      {{"endpoint-flap", "--dev", "eth0"}, "endpoint-flap: ip benoetigt root oder CAP_NET_ADMIN\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = stubs.run(c.args, {}, ::geteuid() == 0 ? as_nobody : Args{});
    EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args) << result.err;
    EXPECT_EQ(result.err, c.err);
  }
  // No call was recorded, so every subcommand refused before starting any tool.
  EXPECT_TRUE(stubs.calls().empty());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ChaosProgram, PrintsTheUsageForHelp) {
  StubTools stubs;
  for (const Args& args : {Args{}, Args{"help"}, Args{"-h"}, Args{"--help"}}) {
    const ProgramResult result = stubs.run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.err.empty());
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0], "trellic-chaos \u2014 Chaos-Engineering CLI");
    EXPECT_TRUE(result.out.ends_with("tc-clear --interface eth0\n\n"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // These are the 1-based numbers of the usage lines that continue with " \": three for proxy,
      // two for tc-apply, one each for partition and endpoint-flap, and one in the proxy example.
      const bool continued = i + 1 == 4 || i + 1 == 5 || i + 1 == 6 || i + 1 == 9 || i + 1 == 10 || i + 1 == 15 ||
                             i + 1 == 19 || i + 1 == 24;
      EXPECT_EQ(lines[i].ends_with(" \\"), continued) << "line " << i + 1;
    }
  }
}

TEST(ChaosProgram, ReportsUsageErrorsWithStatusTwo) {
  StubTools stubs;
  const struct {
    Args args;
    const char* err;
    // proxy and tc-apply follow their error with the full usage text. tc-clear, partition and
    // endpoint-flap print only their own line.
    bool usage;  // the usage follows on standard output
  } cases[] = {
      {{"chaos"}, "unknown subcommand: chaos\n", true},
      {{"proxy"}, "error: --listen ADDR:PORT required\n", true},
      {{"proxy", "--listen", "127.0.0.1:0"}, "error: --forward ADDR:PORT required\n", true},
      {{"proxy", "--listen"}, "error: missing value for --listen\n", true},
      {{"proxy", "--listen", "127.0.0.1:0", "--forward", "127.0.0.1:1", "--jitter", "1:2:3"},
       "error: --jitter needs N or LO:HI\n", true},
      {{"tc-apply"}, "error: --interface NAME required\n", true},
      {{"tc-apply", "--loss", "x"}, "error: loss: invalid float literal\n", true},
      {{"tc-clear", "eth0"}, "tc-clear: --interface NAME required\n", false},
      {{"tc-clear", "--dev", "eth0", "--dev"}, "tc-clear: --interface NAME required\n", false},
      {{"partition"}, "partition: --group-a IP,IP --group-b IP,IP required\n", false},
      {{"partition", "--group-a", "a"}, "partition: --group-a IP,IP --group-b IP,IP required\n", false},
      // A duration, interval or probability that is missing, does not parse
      // or lies outside its range is refused before anything changes.
      {{"partition", "--group-a", "a", "--group-b", "b", "--duration", "5m"},
       "partition: --duration: ms (default): invalid digit found in string\n", false},
      {{"partition", "--group-a", "a", "--duration", "abc", "--group-b", "b"},
       "partition: --duration: ms (default): invalid digit found in string\n", false},
      {{"partition", "--group-a", "a", "--group-b", "b", "--duration", "1.5s"},
       "partition: --duration: s: invalid digit found in string\n", false},
      {{"partition", "--group-a", "a", "--group-b", "b", "--duration"}, "partition: missing value for --duration\n",
       false},
      {{"endpoint-flap", "--dev", "eth0", "--total", "5m"},
       "endpoint-flap: --total: ms (default): invalid digit found in string\n", false},
      {{"endpoint-flap", "--dev", "eth0", "--interval", "soon"},
       "endpoint-flap: --interval: ms (default): invalid digit found in string\n", false},
      {{"endpoint-flap", "--dev", "eth0", "--interval"}, "endpoint-flap: missing value for --interval\n", false},
      {{"proxy", "--listen", "127.0.0.1:0", "--forward", "127.0.0.1:1", "--loss", "1.5"},
       "error: loss: 1.5 is not between 0 and 1\n", true},
      {{"proxy", "--listen", "127.0.0.1:0", "--forward", "127.0.0.1:1", "--duration", "5m"},
       "error: ms (default): invalid digit found in string\n", true},
      {{"tc-apply", "--dev", "eth0", "--reorder", "-1"}, "error: reorder: -1 is not between 0 and 1\n", true},
      {{"partition", "--group-a", "a", "--bogus", "b"}, "unknown partition flag: --bogus\n", false},
      {{"endpoint-flap"}, "endpoint-flap: --interface NAME required\n", false},
      {{"endpoint-flap", "--interface", "eth0", "--interface"}, "endpoint-flap: --interface NAME required\n", false},
      {{"endpoint-flap", "--dev", "eth0", "--fast"}, "unknown endpoint-flap flag: --fast\n", false},
      {{"proxy", "--listen", "\xff"}, "error: argument 3 is not valid UTF-8\n", true},
  };
  for (const auto& c : cases) {
    const ProgramResult result = stubs.run(c.args);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out.starts_with("trellic-chaos \u2014"), c.usage) << result.out;
  }
  // No usage error started a tool.
  EXPECT_TRUE(stubs.calls().empty());
}

TEST(ChaosProgram, ProxyPrintsItsBannerAndStatistics) {
  StubTools stubs;
  // Nothing sends to the proxy in its 200 ms, so every count stays zero. The banner shows the
  // listen address as given, with port 0.
  const ProgramResult result = stubs.run({"proxy", "--listen", "127.0.0.1:0", "--forward", "127.0.0.1:9", "--loss",
                                          "0.1", "--burst", "2", "--jitter", "5ms:15ms", "--duration", "200ms"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "proxy: 127.0.0.1:0 -> 127.0.0.1:9 loss=0.100 burst=2 dup=0.000 reorder=0.000 jitter=[5ms,15ms]\n"
            "stats: forwarded=0 dropped=0 duplicated=0 reordered=0 bytes_in=0 bytes_out=0\n");
}

TEST(ChaosProgram, ProxyReportsBindErrors) {
  StubTools stubs;
  // A socket bound to port 0 on loopback gets a free port from the kernel; the proxy is then
  // pointed at that now-taken port.
  const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string taken_port = std::to_string(ntohs(address.sin_port));
  const struct {
    std::string listen;
    const char* err;
  } cases[] = {
      {"127.0.0.1:" + taken_port, "proxy bind error: Address already in use (os error 98)\n"},
      {"198.51.100.1:7400", "proxy bind error: Cannot assign requested address (os error 99)\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = stubs.run({"proxy", "--listen", c.listen, "--forward", "127.0.0.1:9"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    // The banner comes after the bind, so a failed bind leaves standard output empty.
    EXPECT_TRUE(result.out.empty());
  }
  ::close(taken);
}

}  // namespace
