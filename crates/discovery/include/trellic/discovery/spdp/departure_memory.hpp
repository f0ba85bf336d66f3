#pragma once

// The participants that announced their departure lately, each with the
// number of that sample of its SPDP writer. Two threads read the multicast
// and the unicast discovery sockets: an announcement of an earlier sample,
// read after the departure, would otherwise bring back a participant that is
// gone, with its endpoints, until its lease ran out.

#include <chrono>
#include <cstddef>
#include <map>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::spdp {

class DepartureMemory {
 public:
  // How long a departure outweighs the participant's earlier announcements:
  // far beyond any lag between the two reading threads, and short for a
  // participant that comes back under the same prefix (its announcements
  // count again once their numbers pass the departure's, or after this).
  static constexpr std::chrono::seconds kMemory{3};

  explicit DepartureMemory(std::size_t bound) : bound_(bound) {}

  // Remembers, until now + kMemory, that the participant departed in sample
  // `sequence`. At most the bound are remembered at once: at the bound the
  // departure remembered longest is dropped.
  void note(const trellic_rtps::wire_types::GuidPrefix& prefix, trellic_rtps::wire_types::SequenceNumber sequence,
            trellic_rtps::runtime_clock::RuntimeTime now);
  // Whether an announcement of sample `sequence`, read at now, is older than
  // the participant's remembered departure. One that is not forgets the
  // departure: the participant is back.
  bool outweighs(const trellic_rtps::wire_types::GuidPrefix& prefix,
                 trellic_rtps::wire_types::SequenceNumber sequence, trellic_rtps::runtime_clock::RuntimeTime now);

 private:
  struct Departure {
    trellic_rtps::wire_types::SequenceNumber sequence = 0;
    trellic_rtps::runtime_clock::RuntimeTime until{};
  };
  std::size_t bound_;
  std::map<trellic_rtps::wire_types::GuidPrefix, Departure> departures_;
};

}  // namespace trellic_discovery::spdp
