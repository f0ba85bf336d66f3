/*
 * Tracks first-contact answering for one peer: a limited number of answers until the peer answers
 * or is muted, and whether answering lifted a mute.
 */
#include "trellic/discovery/spdp/first_contact.hpp"

namespace trellic_discovery::spdp {

bool FirstContact::take_answer() {
  if (answered_ || muted_ || answers_ >= kMaxAnswers) return false;
  ++answers_;
  return true;
}

bool FirstContact::mark_answered() {
  answered_ = true;
  const bool was_muted = muted_;
  muted_ = false;
  return was_muted;
}

bool FirstContact::mute_if_unanswering() {
  if (answered_ || muted_) return false;
  muted_ = true;
  return true;
}

}  // namespace trellic_discovery::spdp
