// trellic-recorder-bridge as a black box, on everything that ends before a
// participant runs: usage, usage errors and start-up failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "trellic/testing/run_program.hpp"
#include "args.hpp"

namespace {

using trellic_testing::run_program;

// Each test gets a temporary directory named after the process id and the test, so parallel runs
// do not share files; TearDown removes it.
class BridgeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("bridge_program_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// Every case prints the usage text on stdout, whether help was asked for or the arguments were
// wrong. An error adds one "error: " line on stderr and exits with status 2, and help exits with
// 0.
TEST_F(BridgeProgram, HelpAndUsageErrors) {
  const std::string usage(trellic_recorder_bridge::kUsage);
  const std::string out = path("never.trlcrec");
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: a help request
  };
  // The third case shows that --help is honoured even after other flags and with a stray argument
  // following.
  const Case cases[] = {
      {{"-h"}, ""},
      {{"help"}, ""},
      {{"--out", out, "--help", "ignored"}, ""},
      {{}, "--out FILE required"},
      {{"--topic", "a:A"}, "--out FILE required"},
      {{"--out", out}, "at least one --topic NAME:TYPE required"},
      {{"--out"}, "missing value for --out"},
      {{"--out", out, "--verbose", "1"}, "unknown flag: --verbose"},
      {{"--out", out, "--topic", "a:A", "--domain", ""}, "domain: cannot parse integer from empty string"},
      {{"--out", out, "--topic", "a:A", "--domain", "-1"}, "domain: invalid digit found in string"},
      {{"--out", out, "--topic", "a:A", "--domain", "4294967296"}, "domain: number too large to fit in target type"},
      {{"--out", out, "--topic", "plain"}, "topic must be NAME:TYPE, got plain"},
      {{"--out", out, "--topic", "a:A", "--duration", "2 s"}, "s: invalid digit found in string"},
      {{"--out", out, "--topic", "a:A", "--duration", "ms"}, "ms: cannot parse integer from empty string"},
      {{"--out", out, "--topic", "a:A", "--duration", "7x"}, "ms-default: invalid digit found in string"},
      {{"--out", out, "--topic", "a\xFF:A"}, "argument 4 is not valid UTF-8"},
  };
  // SCOPED_TRACE prints the failing case's arguments with each expectation.
  for (const Case& c : cases) {
    std::vector<std::string> argv = {BRIDGE_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = run_program(argv);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(result.out, usage);
    EXPECT_EQ(result.err, c.err.empty() ? "" : "error: " + c.err + "\n");
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 2);
  }
  // None of these arguments gets as far as creating the output file.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Failures after the arguments parse exit with status 1 and still print the start-up line on
// stdout.
TEST_F(BridgeProgram, StartUpFailuresEndWithStatusOne) {
  // A domain whose ports lie beyond the port range: the runtime cannot start,
  // and the file stays behind, empty.
  const std::string out = path("rec.trlcrec");
  auto result = run_program({BRIDGE_PATH, "--out", out, "--domain", "233", "--topic", "a:A"});
  EXPECT_EQ(result.out, "trellic-recorder-bridge: domain=233 topics=1 \xE2\x86\x92 \"" + out + "\"\n");
  EXPECT_EQ(result.err,
            "trellic: cannot start a participant on domain 233: domain_id too large for SPDP port mapping\n"
            "trellic_runtime_create failed\n");
  EXPECT_EQ(result.status, 1);
  // The output file is created before the runtime start fails, which is why it exists with a size
  // of zero.
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(std::filesystem::file_size(out), 0u);

  // The parent directory does not exist, so creating the file fails before any participant starts.
  // No --domain is given here, so the default domain is used.
  const std::string unreachable = path("missing-dir/rec.trlcrec");
  result = run_program({BRIDGE_PATH, "--out", unreachable, "--topic", "a:A"});
  EXPECT_EQ(result.err, "create \"" + unreachable + "\": No such file or directory\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
