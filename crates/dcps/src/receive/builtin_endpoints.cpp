// The builtin endpoints of the metatraffic sockets: participant discovery,
// SEDP and writer liveliness, and the builtin sinks that installed ones hand
// what discovery found. Nothing here sends: what SEDP and writer liveliness
// owe in answer leaves with the tick thread.

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "builtin/discovered_samples.hpp"
#include "receive/endpoint_handlers.hpp"
#include "runtime/runtime_core.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_discovery::spdp::SpdpAnnouncement;
using trellic_discovery::spdp::SpdpDeparture;
using trellic_rtps::reader_proxy::ReaderRemoval;

// Stores a peer's announcement (the participant's own beacons change nothing)
// and tells SEDP and an installed security stack of a participant new to the
// cache. Each announcement of a peer that has not answered yet is answered at
// once with our own (within a bound), that of a peer new to the cache again
// shortly after while it has not answered. A participant displaced from a full
// cache is removed with all it matched; one that moved its user traffic
// elsewhere has its endpoints matched again, which points their proxies
// there. One announced anew (new to the cache, or numbering its
// announcements from the start again) may be a restart under its old prefix. Every announcement of a peer, repeated ones too, goes to installed
// builtin sinks. One of a known peer from an address that does not speak for
// it changes nothing.
void record_announcement(RuntimeCore& runtime, const SpdpAnnouncement& announcement,
                         const std::optional<Locator>& source) {
  const GuidPrefix& peer = announcement.data.guid.prefix;
  if (announcement.sender == runtime.guid_prefix() || peer == runtime.guid_prefix()) return;
  bool is_new = false;
  {
    // Both metatraffic threads read announcements: the one that finds a
    // participant known must not go on to its SEDP traffic before the other
    // has added the participant's SEDP proxies.
    std::lock_guard<std::mutex> in_order(runtime.announcements_in_order());
    trellic_discovery::spdp::DiscoveredParticipantsCache::Inserted inserted;
    bool moved = false;
    bool numbered_anew = false;
    std::shared_ptr<trellic_rtps::participant_sources::ParticipantSources> sources;
    if (auto cache = runtime.participants().lock()) {
      const auto& known = (*cache)->participants();
      const auto before = known.find(peer);
      moved = before != known.end() &&
              before->second.data.default_unicast_locator != announcement.data.default_unicast_locator;
      numbered_anew = before != known.end() && announcement.sequence < before->second.sequence;
      inserted = (*cache)->insert({announcement.data, announcement.sender, announcement.vendor_id, announcement.sequence},
                                  runtime.now(), source);
      if (const auto stored = known.find(peer); stored != known.end()) sources = stored->second.sources;
    }
    if (inserted.refused || inserted.stale) return;
    is_new = inserted.is_new;
    // Pushed out of a full cache: its readers are lost to our writers.
    if (inserted.displaced) runtime.remove_participant(*inserted.displaced, ReaderRemoval::lost);
    if (moved) runtime.match_endpoints_of(peer);
    if (inserted.is_new || numbered_anew) runtime.note_participant_renewed(peer);
    if (inserted.is_new) {
      // A first write waits for it until its subscriptions are matched.
      runtime.note_newcomer(peer, source);
      if (auto sedp = runtime.sedp().lock()) (*sedp)->on_participant_discovered(announcement.data, sources);
      if (const auto stack_ref = runtime.security_builtin_snapshot()) {
        if (auto stack = stack_ref->lock()) (*stack)->handle_remote_endpoints(announcement);
      }
    }
  }
  runtime.answer_first_contact(announcement.data, is_new);
  if (const auto sinks = runtime.builtin_sinks_snapshot()) {
    const auto filter = runtime.ignore_filter_snapshot();
    trellic_dcps::discovered_samples::offer_participant(*sinks, filter.get(), announcement.data);
  }
}

}  // namespace

bool speaks_for(RuntimeCore& runtime, MetatrafficDatagram& datagram, const GuidPrefix& participant) {
  if (!datagram.judged || datagram.judged->first != participant) {
    bool admitted = false;
    if (auto cache = runtime.participants().lock()) admitted = (*cache)->admits({participant, datagram.source});
    datagram.judged.emplace(participant, admitted);
  }
  if (!datagram.judged->second) trellic_rtps::metrics::count_refusal(trellic_rtps::metrics::Refusal::kStrangerAddress);
  return datagram.judged->second;
}

void to_participant_discovery(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input,
                              MetatrafficDatagram& datagram) {
  const auto message = datagram.spdp.handle(context, *input.data());
  if (!message || !*message) return;
  if (const auto* gone = std::get_if<SpdpDeparture>(&**message)) {
    if (gone->participant != runtime.guid_prefix() && speaks_for(runtime, datagram, gone->participant)) {
      if (auto cache = runtime.participants().lock()) (*cache)->note_departure(gone->participant, gone->sequence, runtime.now());
      runtime.remove_participant(gone->participant, ReaderRemoval::left);
    }
    return;
  }
  record_announcement(runtime, std::get<SpdpAnnouncement>(**message), datagram.source);
}

void to_sedp(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input, RuntimeTime now,
             MetatrafficDatagram& datagram) {
  if (auto sedp = runtime.sedp().lock()) (*sedp)->handle(context, input, now, datagram.sedp_events);
}

// A peer that acknowledges our announcements may now count as knowing our
// writers: whoever waits for matched readers looks again. One whose SEDP
// reader started over may have restarted under its old prefix.
void to_sedp(RuntimeCore& runtime, const SubmessageContext& context, const WriterBound& input, RuntimeTime now) {
  bool started_over = false;
  if (auto sedp = runtime.sedp().lock()) started_over = (*sedp)->handle(context, input, now);
  if (started_over) runtime.note_participant_renewed(context.source_prefix);
  if (input.is_acknack()) runtime.ack_notify().notify_all();
}

void to_liveliness(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input,
                   RuntimeTime now) {
  if (auto wlp = runtime.wlp().lock()) (void)(*wlp)->handle_data(context, *input.data(), now);
}

// Runs with no lock held: matching takes the SEDP, participants and slot
// locks one at a time. Only endpoints that the datagram added to the cache
// or changed there are matched, against the local endpoints of their topics.
void after_metatraffic(RuntimeCore& runtime, const MetatrafficDatagram& datagram) {
  const auto& events = datagram.sedp_events;
  runtime.match_announced_endpoints(events.changed_publications, events.changed_subscriptions);
  runtime.unmatch_departed_endpoints(events.departed_publications, events.departed_subscriptions);

  if (datagram.sedp_events.empty()) return;
  const auto sinks = runtime.builtin_sinks_snapshot();
  if (!sinks) return;
  const auto filter = runtime.ignore_filter_snapshot();
  for (const auto& publication : datagram.sedp_events.publications) {
    trellic_dcps::discovered_samples::offer_publication(*sinks, filter.get(), publication);
  }
  for (const auto& subscription : datagram.sedp_events.subscriptions) {
    trellic_dcps::discovered_samples::offer_subscription(*sinks, filter.get(), subscription);
  }
}

}  // namespace trellic_dcps::runtime
