/*
 * Pairs inputs with their expected debug_quoted output. The table covers the short escapes, an
 * embedded NUL (built with an explicit length so it is not cut off), C0 and DEL controls, and C1
 * controls next to other two-byte characters, which are kept.
 */
#include "trellic/cli-args/debug_text.hpp"

#include <gtest/gtest.h>

using trellic_cli_args::debug_quoted;

TEST(DebugText, QuotesAndEscapes) {
  struct Case {
    std::string text;
    const char* quoted;
  };
  const Case cases[] = {
      {"rec.trlcrec", "\"rec.trlcrec\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"\x1b[0m\x7f", "\"\\u{1b}[0m\\u{7f}\""},
      {"\xC2\x85 \xC2\xA0 \xC3\xBC", "\"\\u{85} \xC2\xA0 \xC3\xBC\""},  // C1 control escaped, others kept
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted);
}
