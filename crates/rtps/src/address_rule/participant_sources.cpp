#include "trellic/rtps/address_rule/participant_sources.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "trellic/rtps/address_rule/host_addresses.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

namespace trellic_rtps::participant_sources {

// The receive path refuses a datagram from an address that names no sender
// whole, counted as a datagram; one judged here all the same (handed to an
// endpoint directly) is a submessage that does not speak for the
// participant it names.
void count_if_refused(Verdict verdict) {
  if (!admitted(verdict)) metrics::count_refusal(metrics::Refusal::kStrangerAddress);
}

void ParticipantSources::replace(std::span<const Locator> announced) {
  std::vector<Ipv4Word> words;
  for (const auto& locator : announced) {
    const auto word = source_address::ipv4_word_of(locator);
    if (!word || source_address::names_no_sender(*word) || words.size() >= kMaxAddresses) continue;
    if (std::find(words.begin(), words.end(), *word) == words.end()) words.push_back(*word);
  }
  addresses_.assign(words);
}

bool ParticipantSources::announced(const Locator& address) const {
  const auto word = source_address::ipv4_word_of(address);
  return word && addresses_.contains(*word);
}

bool ParticipantSources::on_this_host() const {
  std::array<Ipv4Word, kMaxAddresses> words;
  const std::size_t count = addresses_.copy(words);
  return std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count),
                     [](Ipv4Word word) {
                       return host_addresses::is_host_address(word) || source_address::is_loopback(word);
                     });
}

Verdict ParticipantSources::verdict(const std::optional<Locator>& address, std::span<const Ipv4Word> also_own,
                                    bool& from_own) const {
  from_own = false;
  if (!address) return Verdict::kNoAddress;
  const auto word = source_address::ipv4_word_of(*address);
  if (word && host_addresses::names_no_sender_here(*word)) return Verdict::kNoSource;
  if (word && (addresses_.contains(*word) || std::find(also_own.begin(), also_own.end(), *word) != also_own.end())) {
    from_own = true;
    return Verdict::kOwn;
  }
  if (addresses_.empty() && also_own.empty()) return Verdict::kUnproven;
  // Asked only of an address it did not announce: a peer on this host that
  // sends from another interface than it announced.
  if (word && host_addresses::is_host_address(*word) && on_this_host()) {
    from_own = true;
    return Verdict::kOwn;
  }
  return heard_from_own() ? Verdict::kStranger : Verdict::kUnproven;
}

Verdict ParticipantSources::judge(const std::optional<Locator>& address, std::span<const Ipv4Word> also_own) {
  bool from_own = false;
  const Verdict judged = verdict(address, also_own, from_own);
  // Read before written: the flag is set once, not on every datagram.
  if (from_own && !heard_from_own()) heard_from_own_.store(true, std::memory_order_relaxed);
  return judged;
}

Verdict ParticipantSources::would_judge(const std::optional<Locator>& address,
                                        std::span<const Ipv4Word> also_own) const {
  bool from_own = false;
  return verdict(address, also_own, from_own);
}

}  // namespace trellic_rtps::participant_sources
