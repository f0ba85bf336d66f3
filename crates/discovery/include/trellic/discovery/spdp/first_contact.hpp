#pragma once

// First contact with a remote participant. Until it sends us anything
// besides its announcements, it may not know us yet (a peer still starting
// ignores what arrives early), so each of its announcements is answered, up
// to kMaxAnswers. One that leaves our heartbeats unanswered until they back
// off to their longest interval is muted: nothing is sent to it until it
// sends something, whatever lease it announced, so that forged announcements
// naming another host's address cannot aim our traffic at it.

#include <cstdint>

namespace trellic_discovery::spdp {

// What a participant has shown us since we first heard of it. Kept by the
// participants cache across repeated announcements.
class FirstContact {
 public:
  // Answers to one participant's announcements before it answers: the first
  // announcements of a peer that is still starting, and then some, never a
  // stream.
  static constexpr std::uint32_t kMaxAnswers = 8;

  // Counts an answer to its announcement and returns true while it has not
  // answered, is not muted and is within kMaxAnswers.
  bool take_answer();
  // It sent us something besides its announcements; true when it was muted
  // until now.
  bool mark_answered();
  // Mutes it when it never answered; true when that muted it now.
  bool mute_if_unanswering();

  bool answered() const { return answered_; }
  bool muted() const { return muted_; }
  std::uint32_t answers() const { return answers_; }

 private:
  bool answered_ = false;      // it sent us something besides announcements
  bool muted_ = false;         // it never answered: we send it nothing
  std::uint32_t answers_ = 0;  // announcements of ours sent to it alone
};

}  // namespace trellic_discovery::spdp
