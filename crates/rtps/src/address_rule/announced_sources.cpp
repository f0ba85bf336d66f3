/*
 * Judges a datagram's source address against two sets of IPv4 words: those a participant
 * announced, held in a shared ParticipantSources, and those added locally through announce. judge
 * passes the local words as also_own, so the shared record gives the verdict. admits also counts a
 * refusal, while would_admit asks the same question without counting it or marking the participant
 * as heard from.
 */
#include "trellic/rtps/address_rule/announced_sources.hpp"

#include <algorithm>
#include <utility>

namespace trellic_rtps::announced_sources {

AnnouncedSources::AnnouncedSources() : participant_(std::make_shared<ParticipantSources>()) {}

AnnouncedSources::AnnouncedSources(std::shared_ptr<ParticipantSources> participant)
    : participant_(participant ? std::move(participant) : std::make_shared<ParticipantSources>()) {}

AnnouncedSources::AnnouncedSources(std::span<const Locator> participant_locators)
    : participant_(std::make_shared<ParticipantSources>(participant_locators)) {}

void AnnouncedSources::announce(std::span<const Locator> locators) {
  for (const auto& locator : locators) {
    const auto word = source_address::ipv4_word_of(locator);
    // Skipped are locators with no IPv4 word, addresses that name no sender, and every locator
    // once the cap is reached, so later words are the ones dropped.
    if (!word || source_address::names_no_sender(*word) || own_.size() >= kMaxAddresses) continue;
    if (std::find(own_.begin(), own_.end(), *word) == own_.end()) own_.push_back(*word);
  }
}

bool AnnouncedSources::announced(const Locator& address) const {
  const auto word = source_address::ipv4_word_of(address);
  return word && (participant_->announced(address) || std::find(own_.begin(), own_.end(), *word) != own_.end());
}

Verdict AnnouncedSources::judge(const std::optional<Locator>& address) { return participant_->judge(address, own_); }

bool AnnouncedSources::admits(const std::optional<Locator>& address) {
  const Verdict verdict = judge(address);
  participant_sources::count_if_refused(verdict);
  return participant_sources::admitted(verdict);
}

bool AnnouncedSources::would_admit(const std::optional<Locator>& address) const {
  return participant_sources::admitted(participant_->would_judge(address, own_));
}

}  // namespace trellic_rtps::announced_sources
