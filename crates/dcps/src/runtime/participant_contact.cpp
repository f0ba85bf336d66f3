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
    const trellic_rtps::participant_data::ParticipantBuiltinTopicData& participant) {
  const auto target = trellic_discovery::spdp::unicast_metatraffic_locator(participant);
  if (!target) return;
  {
    auto cache = participants_.lock();
    if (!cache || !(*cache)->take_first_contact_answer(participant.guid.prefix)) return;
  }
  if (const auto delay = config_.first_contact_answer_delay.to_chrono(); delay > delay.zero()) {
    std::lock_guard<std::mutex> hold(held_answers_.mutex);
    held_answers_.due.emplace_back(now() + delay, *target);
    return;
  }
  send_beacon_to(*target);
}

void RuntimeCore::send_held_first_contact_answers(RuntimeTime now) {
  std::vector<Locator> targets;
  {
    std::lock_guard<std::mutex> hold(held_answers_.mutex);
    if (held_answers_.due.empty()) return;
    std::erase_if(held_answers_.due, [&](const auto& answer) {
      if (answer.first > now) return false;
      targets.push_back(answer.second);
      return true;
    });
  }
  for (const Locator& target : targets) send_beacon_to(target);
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
