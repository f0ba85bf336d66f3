// Participants that a first write waits for: every one whose SEDP traffic
// or announcement came while it was not known yet (a peer may talk SEDP to
// us before its announcement reaches us), until it is known and the
// subscriptions it announces are matched, so that its readers of the topic are matched before
// the first sample (see unannounced_participants.hpp). One lock at a time:
// the set's own (a leaf), the participants cache, SEDP.

#include <algorithm>

#include "runtime/runtime_core.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/rtps/address_rule/source_address.hpp"

namespace trellic_dcps::runtime {

namespace {

// Whether SEDP holds every subscription the participant has shown it
// announces: its subscriptions writer heartbeated, and everything up to the
// highest number it showed is delivered. A participant without that writer
// announces no subscriptions.
bool subscriptions_taken_in(const SedpStack& sedp, const GuidPrefix& prefix) {
  const trellic_rtps::wire_types::Guid writer{prefix, trellic_discovery::builtin_entity_ids::kSedpSubscriptionsWriter};
  const auto& writers = sedp.subscriptions_reader.reliable_reader().writers();
  const auto state = std::find_if(writers.begin(), writers.end(),
                                  [&](const auto& candidate) { return candidate.proxy.guid == writer; });
  return state == writers.end() || (state->heartbeat_seen && state->delivered_up_to >= state->highest_seen);
}

}  // namespace

void RuntimeCore::note_sender(const GuidPrefix& prefix, const std::optional<Locator>& from) {
  if (prefix == guid_prefix_) return;
  {
    auto cache = participants_.lock();
    if (!cache || (*cache)->participants().contains(prefix) || !(*cache)->admits({prefix, from})) return;
  }
  note_newcomer(prefix, from);
}

void RuntimeCore::note_newcomer(const GuidPrefix& prefix, const std::optional<Locator>& from) {
  std::optional<trellic_rtps::source_address::Ipv4Word> address;
  if (from) address = trellic_rtps::source_address::ipv4_word_of(*from);
  const RuntimeTime at = now();
  std::lock_guard<std::mutex> hold(unannounced_.mutex);
  unannounced_.participants.heard(prefix, address, at);
}

bool RuntimeCore::participants_pending() const {
  std::vector<GuidPrefix> noted;
  {
    std::lock_guard<std::mutex> hold(unannounced_.mutex);
    noted = unannounced_.participants.current(now());
  }
  if (noted.empty()) return false;
  std::vector<GuidPrefix> known;
  if (auto cache = participants_.lock()) {
    for (const GuidPrefix& prefix : noted) {
      if ((*cache)->participants().contains(prefix)) known.push_back(prefix);
    }
  }
  std::vector<GuidPrefix> settled;
  if (auto sedp = sedp_.lock()) {
    for (const GuidPrefix& prefix : known) {
      if (subscriptions_taken_in(**sedp, prefix)) settled.push_back(prefix);
    }
  }
  // A datagram whose subscriptions SEDP took in may not have had them
  // matched yet: nothing settles while one is being handled. (Its count
  // rose before SEDP took them in, and falls after the matching.)
  if (metatraffic_in_flight_.load() != 0) return true;
  {
    std::lock_guard<std::mutex> hold(unannounced_.mutex);
    for (const GuidPrefix& prefix : settled) unannounced_.participants.forget(prefix);
  }
  return settled.size() < noted.size();
}

bool DcpsRuntime::participants_pending() const { return core_->participants_pending(); }

}  // namespace trellic_dcps::runtime
