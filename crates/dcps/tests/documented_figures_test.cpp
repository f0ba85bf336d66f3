// The figures a user sizes memory and time by, as the README and
// docs/behaviour.md state them, against the values the code holds: a bound
// changed in one place and not the other fails here, naming the phrase the
// text should carry.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trellic/dcps/runtime/runtime_config.hpp"
#include "trellic/discovery/sedp/stack.hpp"
#include "trellic/discovery/spdp/participants_cache.hpp"

namespace {

using trellic_dcps::runtime::RuntimeConfig;

// 4096 as "4,096".
std::string with_thousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Digits are grouped in threes from the right with commas, so only whole, unsigned counts come
  // out; 4096 gets one comma after its first digit.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  // Inserting from the right keeps each earlier position valid: 1234567 gets a comma at 4, giving
  // 1234,567, then at 1, giving 1,234,567, and the loop stops once three or fewer digits lie
  // before the cursor.
  return digits;
}

// A whole number of MiB as "16 MiB".
std::string mebibytes(std::uint64_t bytes) {
  // A value that is not a whole number of MiB fails here but still yields the truncated quotient,
  // so the phrase check that follows reports it too.
  EXPECT_EQ(bytes % 1048576, 0U) << bytes << " is no whole number of MiB";
  return with_thousands(bytes / 1048576) + " MiB";
}

std::string seconds(const trellic_dcps::runtime::ConfigDuration& duration) {
  // Nonzero nanoseconds fail here, since the phrase states whole seconds and would drop the
  // fraction.
  EXPECT_EQ(duration.nanos, 0U);
  return std::to_string(duration.seconds) + " s";
}

std::string text_of(const std::string& relative_path) {
  // The path is the build's TRELLIC_SOURCE_ROOT joined with the repository-relative name. A file
  // that cannot be opened fails this check and yields empty text, so every phrase sought in it is
  // reported missing as well.
  std::ifstream file(std::string(TRELLIC_SOURCE_ROOT) + "/" + relative_path);
  EXPECT_TRUE(file) << "cannot read " << relative_path;
  std::stringstream text;
  text << file.rdbuf();
  // Line breaks in the text are spaces to the phrases below.
  std::string flat = text.str();
  for (char& c : flat) {
    if (c == '\n') c = ' ';
  }
  std::string single;
  // Runs of spaces shrink to one, so a phrase wrapped across lines with indentation still matches
  // as a single-spaced phrase.
  for (char c : flat) {
    if (c == ' ' && !single.empty() && single.back() == ' ') continue;
    single += c;
  }
  return single;
}

struct DocumentedFigure {
  std::string what;
  std::string file;
  std::string phrase;  // built from the value the code holds
};

TEST(DocumentedFigures, TheTextStatesTheValuesTheCodeHolds) {
  const RuntimeConfig config;
  const std::string channel = with_thousands(config.reader_channel_max_samples) + " samples or " +
                              mebibytes(config.reader_channel_max_bytes);
  const std::string participants =
      with_thousands(trellic_discovery::spdp::DiscoveredParticipantsCache::kMaxParticipants);
  const std::string endpoints = std::to_string(trellic_discovery::sedp::stack::kMaxEndpointsPerParticipant);
  // Each entry pairs a document with a phrase built from the code's value. The largest-sample
  // phrase formats kDefaultMaxSampleBytes less 4, so that difference must be a whole number of
  // MiB.
  const std::vector<DocumentedFigure> figures{
      {"a reader's channel", "README.md", "at most " + channel},
      {"a reader's channel", "docs/behaviour.md", "at most " + channel},
      {"the participants kept", "README.md", "at most " + participants + " remote participants"},
      {"the participants kept", "docs/behaviour.md", participants + " participants"},
      {"the endpoints per participant", "README.md", endpoints + " publications, " + endpoints + " subscriptions"},
      {"the endpoints per participant", "docs/behaviour.md",
       endpoints + " publications, " + endpoints + " subscriptions"},
      {"the largest sample", "README.md",
       "a sample is at most " + mebibytes(trellic_dcps::runtime::kDefaultMaxSampleBytes - 4)},
      {"the lease we announce", "docs/behaviour.md", "(ours announce " + seconds(config.lease_duration) + ")"},
      {"the silent-reader bound", "docs/behaviour.md",
       "`silent_reader_bound` (" + seconds(config.silent_reader_bound) + ")"},
      {"what a writer keeps for silent readers", "docs/behaviour.md",
       "`silent_reader_retention_bytes`: " + mebibytes(config.silent_reader_retention_bytes) + " per writer"},
      {"what all writers keep for silent readers", "docs/behaviour.md",
       "`silent_reader_retention_total_bytes` (" + mebibytes(config.silent_reader_retention_total_bytes)},
  };
  // Each figure rereads and flattens its file, and the search is an exact, case-sensitive
  // substring match.
  for (const auto& figure : figures) {
    EXPECT_NE(text_of(figure.file).find(figure.phrase), std::string::npos)
        << figure.file << " should state " << figure.what << " as \"" << figure.phrase << "\"";
  }
}

}  // namespace
