/*
 * Checks parse against fixed argument lists. One table lists accepted forms with the fields they
 * produce. The other lists rejected forms with the exact error text. The expected messages include
 * the prefix that parse adds.
 */
#include "aes_gcm_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace opts = trellic_perf::aes_gcm_options;
using opts::Suite;

namespace {
const std::string kBytesError = "trellic-perf aes-gcm: --bytes requires a positive integer";
const std::string kBlockError = "trellic-perf aes-gcm: --block must be 16..=1048576";
const std::string kSuiteError = "trellic-perf aes-gcm: --suite must be `128` or `256`";
}  // namespace

// Covers no arguments (the defaults), a leading plus, leading zeros ("007" is 7), both block
// bounds, repeated options where the last one counts, and the largest u64.
TEST(AesGcmOptions, AcceptedForms) {
  const struct {
    std::vector<std::string_view> args;
    std::uint64_t total;
    std::size_t block;
    Suite suite;
  } cases[] = {
      {{}, 104'857'600, 1024, Suite::kAes128Gcm},
      {{"--bytes", "+64", "--block", "16"}, 64, 16, Suite::kAes128Gcm},
      {{"--suite", "256", "--block", "1048576", "--bytes", "007"}, 7, 1'048'576, Suite::kAes256Gcm},
      {{"--suite", "256", "--suite", "128", "--bytes", "5", "--bytes", "9"}, 9, 1024, Suite::kAes128Gcm},
      {{"--bytes", "18446744073709551615"}, 18'446'744'073'709'551'615ull, 1024, Suite::kAes128Gcm},
  };
  // ASSERT_TRUE prints the parse error when an accepted form is refused, and stops the test there.
  for (const auto& c : cases) {
    const auto parsed = opts::parse(c.args);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->total_bytes, c.total);
    EXPECT_EQ(parsed->block_bytes, c.block);
    EXPECT_EQ(parsed->suite, c.suite);
  }
}

// Covers zero, signs, blanks, empty and overflowing numbers, and missing values. It also covers
// values that are other options, block values one step outside the range, "1e3", and unknown
// arguments. A non-UTF-8 argument is expected to come back with \xNN escapes. With two bad
// options, such as --block 15 and --suite 192, only the first one's message is expected.
TEST(AesGcmOptions, FirstInvalidOptionGivesItsMessage) {
  const struct {
    std::vector<std::string_view> args;
    std::string message;
  } cases[] = {
      {{"--bytes", "0"}, kBytesError},
      {{"--bytes", "-5"}, kBytesError},
      {{"--bytes", "+"}, kBytesError},
      {{"--bytes", "++5"}, kBytesError},
      {{"--bytes", " 5"}, kBytesError},
      {{"--bytes", ""}, kBytesError},
      {{"--bytes", "18446744073709551616"}, kBytesError},
      {{"--bytes"}, kBytesError},
      // The value is taken even when it is another option.
      {{"--bytes", "--block", "16"}, kBytesError},
      {{"--block", "15"}, kBlockError},
      {{"--block", "1048577"}, kBlockError},
      {{"--block", "1e3"}, kBlockError},
      {{"--block"}, kBlockError},
      {{"--suite", "192"}, kSuiteError},
      {{"--block", "16", "--suite"}, kSuiteError},
      {{"--suite", "+128"}, kSuiteError},
      {{"--block", "15", "--suite", "192"}, kBlockError},
      {{"--rounds", "3"}, "trellic-perf aes-gcm: unknown arg `--rounds`"},
      {{"--bytes", "64", "extra"}, "trellic-perf aes-gcm: unknown arg `extra`"},
      {{"b\xff\xc3\xbc"}, "trellic-perf aes-gcm: unknown arg `b\\xFF\\xC3\\xBC`"},
  };
  // ASSERT_FALSE stops the test at the first case that parses, printing the message that was
  // expected.
  for (const auto& c : cases) {
    const auto parsed = opts::parse(c.args);
    ASSERT_FALSE(parsed.has_value()) << c.message;
    EXPECT_EQ(parsed.error(), c.message);
  }
}
