// First contact with remote participants, and none with those that never
// answer. The participants cache keeps each one's state; this side sends the
// answers and adds or drops the participant's SEDP proxies, through which
// all other discovery traffic to it goes.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::reliable_writer::ReliableWriter;

void add_unanswering(const ReliableWriter& writer, std::vector<GuidPrefix>& out) {
  for (const auto& proxy : writer.reader_proxies()) {
    if (writer.heartbeats_at_longest_interval(proxy)) out.push_back(proxy.guid.prefix);
  }
}

}  // namespace

void RuntimeCore::answer_first_contact(
    const trellic_rtps::participant_data::ParticipantBuiltinTopicData& participant, bool new_participant) {
  const auto target = trellic_discovery::spdp::unicast_metatraffic_locator(participant);
  if (!target) return;
  const GuidPrefix& prefix = participant.guid.prefix;
  {
    auto cache = participants_.lock();
    if (!cache || !(*cache)->take_first_contact_answer(prefix)) return;
  }
  const auto delay = config_.first_contact_answer_delay.to_chrono();
  const RuntimeTime answered_at = now() + delay;
  {
    std::lock_guard<std::mutex> hold(held_answers_.mutex);
    if (delay > delay.zero()) held_answers_.due.push_back({answered_at, *target, prefix});
    // Follow-ups come from the network's new names: past the bound they are
    // left out, and the participant learns us from our beacons.
    if (new_participant && held_answers_.due.size() < kMaxHeldFollowUps) {
      for (const auto after : kFirstContactFollowUps) {
        held_answers_.due.push_back({answered_at + after, *target, prefix, true});
      }
    }
  }
  if (delay == delay.zero()) send_beacon_to(*target);
}

void RuntimeCore::send_held_first_contact_answers(RuntimeTime now) {
  std::vector<HeldAnswer> due;
  {
    std::lock_guard<std::mutex> hold(held_answers_.mutex);
    if (held_answers_.due.empty()) return;
    std::erase_if(held_answers_.due, [&](const HeldAnswer& answer) {
      if (answer.due > now) return false;
      due.push_back(answer);
      return true;
    });
  }
  for (const HeldAnswer& answer : due) {
    if (answer.follow_up) {
      auto cache = participants_.lock();
      if (!cache || !(*cache)->take_first_contact_answer(answer.participant)) continue;
    }
    send_beacon_to(answer.target);
  }
}

void RuntimeCore::send_beacon_to(const Locator& target) {
  auto beacon = beacon_.lock();
  if (!beacon) return;
  if (auto datagram = (*beacon)->serialize()) (void)sockets_.multicast_tx.send(target, *datagram);
}

void RuntimeCore::heard_from(const GuidPrefix& prefix) {
  if (prefix == guid_prefix_) return;
  std::optional<trellic_rtps::participant_data::ParticipantBuiltinTopicData> unmuted;
  std::shared_ptr<trellic_rtps::participant_sources::ParticipantSources> sources;
  if (auto cache = participants_.lock()) {
    unmuted = (*cache)->answered(prefix);
    if (unmuted) sources = (*cache)->participants().at(prefix).sources;
  }
  if (!unmuted) return;
  if (auto sedp = sedp_.lock()) (*sedp)->on_participant_discovered(*unmuted, std::move(sources));
}

void RuntimeCore::mute_silent_participants() {
  std::vector<GuidPrefix> candidates;
  if (auto sedp = sedp_.lock()) {
    add_unanswering((*sedp)->publications_writer, candidates);
    add_unanswering((*sedp)->subscriptions_writer, candidates);
  }
  if (candidates.empty()) return;
  std::vector<GuidPrefix> muted;
  if (auto cache = participants_.lock()) muted = (*cache)->mute_unanswering(candidates);
  if (muted.empty()) return;
  // It announced no endpoint (that would have been an answer), so its SEDP
  // proxies are all there is to drop.
  auto sedp = sedp_.lock();
  if (!sedp) return;
  for (const GuidPrefix& prefix : muted) (*sedp)->on_participant_removed(prefix);
}

}  // namespace trellic_dcps::runtime
