#pragma once

// The address records of participants that a full cache gave up, each kept
// for the participant's lease. A stranger that names such a participant
// next, from an address of its own, would otherwise make a first
// announcement of it and pin that address as the participant's only one:
// judged by the record kept, it pins nothing, while the participant itself,
// started again under the same prefix, comes back from its own address.

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "trellic/rtps/address_rule/participant_sources.hpp"
#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::spdp {

class ForgottenParticipants {
 public:
  explicit ForgottenParticipants(std::size_t bound) : bound_(bound) {}

  // Keeps the participant's record until `until`. At most the bound are
  // kept: at the bound the one whose time ends first goes.
  void keep(const trellic_rtps::wire_types::GuidPrefix& prefix,
            std::shared_ptr<trellic_rtps::participant_sources::ParticipantSources> sources,
            trellic_rtps::runtime_clock::RuntimeTime until, trellic_rtps::runtime_clock::RuntimeTime now);
  // The record kept for the participant at now; none when there is none or
  // its time has passed.
  std::shared_ptr<trellic_rtps::participant_sources::ParticipantSources> kept(
      const trellic_rtps::wire_types::GuidPrefix& prefix, trellic_rtps::runtime_clock::RuntimeTime now);
  // The participant is known again: its record goes with it.
  void erase(const trellic_rtps::wire_types::GuidPrefix& prefix);

  std::size_t size() const { return records_.size(); }

 private:
  struct Record {
    std::shared_ptr<trellic_rtps::participant_sources::ParticipantSources> sources;
    trellic_rtps::runtime_clock::RuntimeTime until{};
  };
  void drop_ended(trellic_rtps::runtime_clock::RuntimeTime now);

  std::size_t bound_;
  std::map<trellic_rtps::wire_types::GuidPrefix, Record> records_;
  // Soonest ended first: a flood of displacements costs a few tree steps each.
  std::set<std::pair<trellic_rtps::runtime_clock::RuntimeTime, trellic_rtps::wire_types::GuidPrefix>> by_end_;
};

}  // namespace trellic_discovery::spdp
