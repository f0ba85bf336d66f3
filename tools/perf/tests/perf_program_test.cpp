/*
 * Runs the built program as a child process and checks its exit status, standard output and
 * standard error byte for byte. perf puts the program path in front of the arguments and gives
 * every run 30 seconds. The help text is rebuilt from its rows. Throughput lines, whose rates and
 * times change from run to run, are parsed and then rebuilt to check their exact layout. hw-info
 * is compared with the flags the kernel lists in /proc/cpuinfo.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/testing/run_program.hpp"

using trellic_testing::run_program;

namespace {

trellic_testing::ProgramResult perf(std::vector<std::string> args) {
  // PERF_PATH goes first, in front of the command and its arguments.
  args.insert(args.begin(), PERF_PATH);
  return run_program(args, {.timeout = std::chrono::seconds(30)});
}

// The help text, with each description placed at the 42nd character.
std::string expected_help() {
  const std::pair<std::string, std::string> rows[] = {
      {"    hw-info", "CPU-Features + AES-GCM-Backend"},
      {"    aes-gcm [--bytes N] [--block N]", "AES-GCM Throughput-Bench"},
      {"            [--suite 128|256]", ""},
      {"    monitor", "trellic-monitor::Registry-Snapshot"},
      {"", "als Prometheus-Text (trellic-monitor-1.0 \u00a73)"},
      {"    help", "Diese Hilfe"},
  };
  std::string out =
      "trellic-perf \u2014 Trellic Performance Tooling\n\nUSAGE:\n    trellic-perf <COMMAND> [ARGS]\n\nCOMMANDS:\n";
  for (const auto& [left, description] : rows) {
    // The left column is padded to 41 characters, so the description starts at the 42nd. A row
    // with no description keeps its left part unpadded. The continuation row, whose left part is
    // empty, gets 41 spaces.
    out += description.empty() ? left : left + std::string(41 - left.size(), ' ') + description;
    out += "\n";
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // std::getline drops each line feed, and text that ends in one gives no empty last line. So the
  // help counts 12 lines: six heading lines and six rows.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}


struct RateLine {
  std::string direction;
  unsigned long long blocks = 0;
};

// digits, optionally "." and digits, then one of the units.
bool is_elapsed(std::string_view text) {
  // "s" is tried last because "ns", "µs" and "ms" also end in "s". If it came first, "900ns" would
  // be read as the number "900n" and rejected.
  for (std::string_view unit : {"ns", "\u00b5s", "ms", "s"}) {
    if (!text.ends_with(unit)) continue;
    const std::string_view number = text.substr(0, text.size() - unit.size());
    const auto point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    // Without a point, the fraction is set to "1" so the digit checks below pass. With a point,
    // "1." fails on its empty fraction.
    const std::string_view fraction = point == number.npos ? "1" : number.substr(point + 1);
    return !whole.empty() && whole.find_first_not_of("0123456789") == whole.npos && !fraction.empty() &&
           fraction.find_first_not_of("0123456789") == fraction.npos;
  }
  return false;
}

// Reads "  <direction>: <rate> MiB/s   (<blocks> blocks, <elapsed>)" and
// checks it against the exact layout rebuilt from its pieces.
std::optional<RateLine> parse_rate_line(const std::string& line) {
  char direction[16] = {}, elapsed[32] = {};
  double rate = 0;
  unsigned long long blocks = 0;
  // Spaces in the scanf format match any run of white space, so this call alone accepts loose
  // layouts. The widths 15 and 31 keep the strings inside their buffers.
  if (std::sscanf(line.c_str(), "  %15[a-z]: %lf MiB/s (%llu blocks, %31[^)])", direction, &rate, &blocks,
                  elapsed) != 4 ||
      !is_elapsed(elapsed)) {
    return std::nullopt;
  }
  char rate_text[64];
  // The rate is printed again with %8.2f and the whole line is rebuilt with the exact spacing, so
  // any difference in padding or spaces makes the comparison fail.
  std::snprintf(rate_text, sizeof rate_text, "%8.2f", rate);
  const std::string rebuilt = std::string("  ") + direction + ": " + rate_text + " MiB/s   (" + std::to_string(blocks) +
                              " blocks, " + elapsed + ")";
  if (rebuilt != line) return std::nullopt;
  return RateLine{direction, blocks};
}

}  // namespace

TEST(PerfProgram, HelpFormsPrintTheHelp) {
  // The last form shows that arguments after help are ignored.
  const std::vector<std::vector<std::string>> forms = {{}, {"help"}, {"-h"}, {"--help"}, {"help", "ignored"}};
  for (const auto& args : forms) {
    const auto r = perf(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_help());
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(lines_of(expected_help()).size(), 12u);
}

TEST(PerfProgram, UnknownCommandPrintsHelpAndEndsWithTwo) {
  // Arguments after the unknown command do not change the output.
  const auto r = perf({"frob", "--bytes", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "trellic-perf: unknown command `frob`\n");
  EXPECT_EQ(r.out, expected_help());
}

TEST(PerfProgram, AesGcmUsageErrorsComeBeforeAnyOutput) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bytes", "0"}, "trellic-perf aes-gcm: --bytes requires a positive integer\n"},
      {{"--block", "1048577"}, "trellic-perf aes-gcm: --block must be 16..=1048576\n"},
      {{"--suite"}, "trellic-perf aes-gcm: --suite must be `128` or `256`\n"},
      {{"frob"}, "trellic-perf aes-gcm: unknown arg `frob`\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"aes-gcm"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = perf(args);
    // Options are parsed before the header is printed, so a usage error leaves stdout empty.
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// Block counts are total divided by block, rounded down. 1000 bytes in 16-byte blocks give 62, and
// the remaining 8 bytes are never sealed.
TEST(PerfProgram, SmallAesGcmRunsPrintHeaderAndTwoRates) {
  const struct {
    std::vector<std::string> args;
    std::string header;
    unsigned long long blocks;
  } cases[] = {
      {{"--bytes", "+64", "--block", "16"}, "suite=AES-128-GCM block=16B total=64B", 4},
      {{"--bytes", "1000", "--block", "16"}, "suite=AES-128-GCM block=16B total=1000B", 62},
      {{"--suite", "256", "--bytes", "16", "--block", "16"}, "suite=AES-256-GCM block=16B total=16B", 1},
      {{"--block", "1048576", "--bytes", "2097152"}, "suite=AES-128-GCM block=1048576B total=2097152B", 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"aes-gcm"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = perf(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // The backend name depends on the processor, so only the text up to backend= is compared.
    EXPECT_TRUE(lines[0].starts_with("trellic-perf aes-gcm: " + c.header + " backend=")) << lines[0];
    const char* const directions[] = {"encrypt", "decrypt"};
    for (int i = 0; i < 2; ++i) {
      const auto line = parse_rate_line(lines[1 + i]);
      ASSERT_TRUE(line.has_value()) << lines[1 + i];
      EXPECT_EQ(line->direction, directions[i]);
      EXPECT_EQ(line->blocks, c.blocks);
    }
  }
}

// The header is printed before total is compared with block. So stdout holds exactly one line,
// while the error goes to stderr with status 2.
TEST(PerfProgram, AesGcmWithTotalBelowBlockHasNothingToBench) {
  const auto r = perf({"aes-gcm", "--bytes", "10", "--block", "16"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.starts_with("trellic-perf aes-gcm: suite=AES-128-GCM block=16B total=10B backend=")) << r.out;
  EXPECT_EQ(lines_of(r.out).size(), 1u);
  EXPECT_EQ(r.err, "trellic-perf aes-gcm: total < block, nothing to bench\n");
}

TEST(PerfProgram, MonitorPrintsTheSameSnapshotEveryRun) {
  const std::string labels = "{topic=\"perf.synthetic\"";
  std::string expected = "# TYPE dds_dcps_sample_latency_seconds histogram\n";
  const char* const bounds[] = {"1e-09", "1e-08", "1e-07", "1e-06", "1e-05", "1e-04",
                                "1e-03", "1e-02", "1e-01", "1e+00", "1e+01"};
  // The 150000 ns sample is 1.5e-4 s. It lies above the first six bounds, up to 1e-04, and is
  // counted in every bucket from 1e-03 on.
  for (int i = 0; i < 11; ++i) {
    expected += "dds_dcps_sample_latency_seconds_bucket" + labels + ",le=\"" + bounds[i] + "\"} " +
                (i < 6 ? "0" : "1") + "\n";
  }
  expected += "dds_dcps_sample_latency_seconds_bucket" + labels + ",le=\"+Inf\"} 1\n";
  // The sum is the double nearest 0.00015, written with 17 significant digits.
  expected += "dds_dcps_sample_latency_seconds_sum" + labels + "} 0.00015000000000000001\n";
  expected += "dds_dcps_sample_latency_seconds_count" + labels + "} 1\n";
  expected += "\n";
  expected += "# HELP dds_dcps_samples_written_total Synthetisch durch trellic-perf monitor\n";
  expected += "# TYPE dds_dcps_samples_written_total counter\n";
  expected += "dds_dcps_samples_written_total" + labels + "} 42\n";
  ASSERT_EQ(lines_of(expected).size(), 19u);
  // Each run is a new process, so matching text both times shows the output does not depend on
  // earlier runs. The extra argument is ignored.
  for (int run = 0; run < 2; ++run) {
    const auto r = perf({"monitor", "ignored"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST(PerfProgram, HwInfoAgreesWithTheKernelsCpuFlags) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::set<std::string> flags;
  // Only the first flags line is read; any later ones are skipped.
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.starts_with("flags")) {
      std::istringstream words(line.substr(line.find(':') + 1));
      for (std::string flag; words >> flag;) flags.insert(flag);
      break;
    }
  }
  ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
  auto has = [&flags](const char* flag) { return flags.contains(flag) ? "true" : "false"; };
  const bool aes = flags.contains("aes");
  const bool pclmul = flags.contains("pclmulqdq");
  // The backend follows from two flags. Without aes the software name is expected; with aes but no
  // pclmulqdq, the aes-ni-only name.
  const std::string backend = !aes ? "x86_64-software" : pclmul ? "aes-ni+pclmulqdq" : "aes-ni-only";
  const std::string expected = std::string("arch=x86_64 aes=") + has("aes") + " pclmul=" + has("pclmulqdq") +
                               " sha2=" + has("sha_ni") + " simd=" + has("avx2") + " backend=" + backend +
                               " fully_accelerated=" + (aes && pclmul ? "true" : "false") + "\n";
  const auto r = perf({"hw-info", "ignored"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}
