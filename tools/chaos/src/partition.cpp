/*
 * Builds and runs the iptables commands behind a partition. apply first clears earlier tagged
 * rules, then adds DROP rules in FORWARD and INPUT for each pair of entries, one per direction.
 * clear lists FORWARD, INPUT and OUTPUT with -S, turns each tagged rule line into a matching -D
 * command through rule_words and deletion_for, and runs it.
 */
#include "partition.hpp"

#include <algorithm>
#include <optional>

#include "trellic/foundation/utf8.hpp"
#include "external_program.hpp"

namespace trellic_chaos::partition {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The words of a rule listing. iptables quotes a word with blanks or quotes
// in it in double quotes, escaping '"' and '\' with a backslash.
std::vector<std::string> rule_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) return words;
    std::string word;
    bool quoted = false;
    // A blank inside double quotes stays part of the word, while the quote characters are dropped,
    // so --comment "a b" yields the word a b.
    for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else if (quoted && line[i] == '\\' && i + 1 < line.size()) {
        // Inside quotes a backslash takes the next byte literally, so \" gives a quote; a
        // backslash that ends the line is kept as it is.
        word += line[++i];
      } else {
        word += line[i];
      }
    }
    words.push_back(std::move(word));
  }
}

// Appends a tagged DROP for packets from source to destination; the comment tag is what clear
// looks for later.
std::vector<std::string> drop_rule(const char* chain, const std::string& source, const std::string& destination) {
  return {"-A", chain, "-s", source, "-d", destination, "-m", "comment", "--comment", std::string(kTag), "-j", "DROP"};
}

}  // namespace

std::expected<void, PartitionError> run_iptables(std::span<const std::string> args) {
  auto ran = run_external("iptables", args);
  if (!ran) return std::unexpected(PartitionError(std::move(ran.error())));
  return {};
}

std::optional<std::vector<std::string>> deletion_for(std::string_view rule_line) {
  if (!rule_line.starts_with("-A ")) return std::nullopt;
  std::vector<std::string> words = rule_words(rule_line);
  bool tagged = false;
  // The tag must be the word right after --comment, so a rule that only mentions the tag somewhere
  // else is left alone.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "--comment" && words[i + 1] == kTag) tagged = true;
  }
  if (!tagged) return std::nullopt;
  // Same rule specification with -D, which makes iptables delete the matching rule rather than
  // append one.
  words.front() = "-D";
  return words;
}

std::expected<void, PartitionError> apply(const PartitionConfig& config) {
  if (!effective_user_is_root()) return std::unexpected(PartitionError({BackendErrorKind::NotRoot}));
  if (config.group_a.empty() || config.group_b.empty()) {
    return std::unexpected(PartitionError({BackendErrorKind::EmptyGroup}));
  }
  (void)clear();  // rules of an earlier run go first
  for (const std::string& a : config.group_a) {
    for (const std::string& b : config.group_b) {
      // Each pair gets four rules. With 2 entries in A and 3 in B that is 2 × 3 × 4 = 24 iptables
      // runs.
      for (const auto& rule : {drop_rule("FORWARD", a, b), drop_rule("FORWARD", b, a), drop_rule("INPUT", a, b),
                               drop_rule("INPUT", b, a)}) {
        if (auto added = run_iptables(rule); !added) return added;
      }
    }
  }
  return {};
}

std::expected<void, PartitionError> clear() {
  if (!effective_user_is_root()) return std::unexpected(PartitionError({BackendErrorKind::NotRoot}));
  std::optional<PartitionError> first_failure;
  for (const char* chain : {"FORWARD", "INPUT", "OUTPUT"}) {
    const std::vector<std::string> list_args{"-S", chain};
    auto listing = run_external("iptables", list_args);
    if (!listing) {
      // Only a failure to start iptables at all stops the clear; any other listing error skips
      // just this chain.
      if (listing.error().kind == BackendErrorKind::Spawn) return std::unexpected(PartitionError(listing.error()));
      continue;  // a chain that cannot be listed holds nothing of ours to find
    }
    const std::string text = trellic_foundation::to_utf8_lossy(*listing);
    for (std::size_t start = 0; start < text.size();) {
      // A last line without a newline makes find return npos, which is clamped to the end of the
      // text.
      const auto end = std::min(text.find('\n', start), text.size());
      std::string_view line = std::string_view(text).substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = end + 1;
      const auto deletion = deletion_for(line);
      if (!deletion) continue;
      // Deleting goes on after a failure, so one refused rule does not leave the others in place;
      // only the first error is kept.
      if (auto deleted = run_iptables(*deletion); !deleted && !first_failure) first_failure = deleted.error();
    }
  }
  if (first_failure) return std::unexpected(std::move(*first_failure));
  return {};
}

}  // namespace trellic_chaos::partition
