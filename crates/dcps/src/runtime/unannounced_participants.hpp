#pragma once

// Participants heard from while they were not known yet: a new
// participant's first datagram, which may be SEDP traffic that it sends as
// soon as it learns of us, before its announcement reaches us. A writer's
// first sample waits for them until they are known and their subscriptions
// matched (see DcpsRuntime::participants_pending), so that a reader that was
// there first is matched before it. Entries come from the network: the set
// is bounded, and each entry ages out kUnannouncedParticipantAge after it was
// first heard, whatever it sends meanwhile, so that a stranger that never
// announces itself only delays a first write, within that time. One address
// of another host notes at most kMaxUnannouncedPerAddress at once, so that a
// stranger there inventing prefixes cannot fill the set and keep real
// newcomers out; this host's addresses (one trust domain, where many
// participants may start at once) are bounded by the set alone.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "trellic/rtps/address_rule/source_address.hpp"
#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::source_address::Ipv4Word;
using trellic_rtps::wire_types::GuidPrefix;

inline constexpr std::size_t kMaxUnannouncedParticipants = 256;
inline constexpr std::size_t kMaxUnannouncedPerAddress = 16;
inline constexpr std::chrono::seconds kUnannouncedParticipantAge{2};

class UnannouncedParticipants {
 public:
  // Notes a participant heard at now from the address (none: not known,
  // bounded as one address). One already noted keeps the time it was first
  // heard; a new one is dropped while the set, or its address's share, is
  // full of entries that have not aged out.
  void heard(const GuidPrefix& prefix, std::optional<Ipv4Word> from, RuntimeTime now);
  // Takes a participant out: it is known and its subscriptions are matched.
  void forget(const GuidPrefix& prefix);
  // The participants noted within kUnannouncedParticipantAge before now,
  // oldest first; those older are dropped.
  std::vector<GuidPrefix> current(RuntimeTime now);

 private:
  void drop_aged(RuntimeTime now);

  struct Entry {
    GuidPrefix prefix;
    std::optional<Ipv4Word> from;
    RuntimeTime first_heard;
  };
  std::vector<Entry> entries_;  // in the order first heard
};

}  // namespace trellic_dcps::runtime
