#pragma once

// Participants heard from before their announcement reached us: a peer may
// send us SEDP traffic as soon as it learns of us and announce itself a
// moment later. A writer's first sample waits for them (see
// DcpsRuntime::participants_pending), so that a reader that was there first
// is matched before it. Entries come from the network: the set is bounded,
// and each entry ages out kUnannouncedParticipantAge after it was first
// heard, whatever it sends meanwhile, so that a stranger that never
// announces itself only delays a first write, within that time.

#include <chrono>
#include <cstddef>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::GuidPrefix;

inline constexpr std::size_t kMaxUnannouncedParticipants = 32;
inline constexpr std::chrono::seconds kUnannouncedParticipantAge{2};

class UnannouncedParticipants {
 public:
  // Notes a participant heard from at now. One already noted keeps the time
  // it was first heard; a new one is dropped while the set is full of
  // entries that have not aged out.
  void heard(const GuidPrefix& prefix, RuntimeTime now);
  // Takes a participant out: it announced itself and is settled.
  void forget(const GuidPrefix& prefix);
  // The participants noted within kUnannouncedParticipantAge before now,
  // oldest first; those older are dropped.
  std::vector<GuidPrefix> current(RuntimeTime now);

 private:
  void drop_aged(RuntimeTime now);

  struct Entry {
    GuidPrefix prefix;
    RuntimeTime first_heard;
  };
  std::vector<Entry> entries_;  // in the order first heard
};

}  // namespace trellic_dcps::runtime
