/*
 * Checks the throughput formatters on fixed durations and byte counts, so their text can be
 * compared exactly.
 */
#include "throughput_text.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace text = trellic_perf::throughput_text;

// Cases sit on both sides of each unit change. They include 12 s plus 1 ns, whose fraction keeps
// its leading zeros, and a negative duration shown as 0ns.
TEST(ThroughputText, ElapsedTimes) {
  const struct {
    std::chrono::nanoseconds elapsed;
    const char* text;
  } cases[] = {
      {2s, "2s"},
      {1500ms, "1.5s"},
      {12s + 1ns, "12.000000001s"},
      {81'234'567ns, "81.234567ms"},
      {250ms, "250ms"},
      {1ms, "1ms"},
      {999'999'999ns, "999.999999ms"},
      {250us, "250\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {999'999ns, "999.999\u00b5s"},
      {1us, "1\u00b5s"},
      {0ns, "0ns"},
      {900ns, "900ns"},
      {-5ns, "0ns"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::format_elapsed(c.elapsed), c.text) << c.elapsed.count();
}

TEST(ThroughputText, RatesAndLines) {
  // 100 MiB in 81234567 ns is about 1231 MiB/s. 100 << 40 bytes in one second is wider than eight
  // characters and is printed in full.
  EXPECT_EQ(text::format_rate(1'048'576, 1s), "    1.00");
  EXPECT_EQ(text::format_rate(104'857'600, 81'234'567ns), " 1231.00");
  EXPECT_EQ(text::format_rate(1000, 0ns), "     inf");
  EXPECT_EQ(text::format_rate(1000, -1ns), "     inf");
  EXPECT_EQ(text::format_rate(100ull << 40, 1s), "104857600.00");
  EXPECT_EQ(text::result_line("encrypt", 104'857'600, 102'400, 81'234'567ns),
            "  encrypt:  1231.00 MiB/s   (102400 blocks, 81.234567ms)\n");
}
