/*
 * Registers the RTPS counters with the default monitor registry on first use and hands them out.
 * counters() builds RtpsCounters once, setting help texts and label sets. Many of its fields share
 * the samples-dropped series and differ only in their reason label. Refusals map each Refusal
 * value through kRefusalKinds to a reason label, a unit and a description, and the unit selects
 * which series the counter belongs to. OneCountPerCause opens a per-thread scope within which
 * count_once_per_scope bumps each counter at most once.
 */
#include "trellic/rtps/endpoints/metrics.hpp"

#include <algorithm>

#include "trellic/monitor/registry.hpp"

namespace trellic_rtps::metrics {

namespace {

using trellic_monitor::labels::Labels;
using trellic_monitor::registry::DEFAULT_REGISTRY;

constexpr const char* kHeartbeatsSent = "dds_rtps_heartbeats_sent_total";
constexpr const char* kAcknacksReceived = "dds_rtps_acknacks_received_total";
constexpr const char* kRetransmits = "dds_rtps_retransmits_total";
constexpr const char* kFragmentedSamples = "dds_rtps_fragmented_samples_total";
// Shared by most fields of RtpsCounters, which are told apart only by their reason label.
constexpr const char* kSamplesDropped = "dds_rtps_samples_dropped_total";
constexpr const char* kUnknownSubmessages = "dds_rtps_unknown_submessages_total";
constexpr const char* kRefusedSubmessages = "dds_rtps_refused_submessages_total";
constexpr const char* kFollowedSubmessages = "dds_rtps_followed_submessages_total";
constexpr const char* kRefusedDatagrams = "dds_rtps_refused_datagrams_total";
constexpr const char* kRefusedSamples = "dds_rtps_refused_samples_total";
constexpr const char* kRefusedAnnouncements = "dds_rtps_refused_announcements_total";
constexpr const char* kRefusedParticipants = "dds_rtps_refused_participants_total";

RtpsCounters register_counters() {
  const auto registry = DEFAULT_REGISTRY.get();
  // Help texts are set before any counter is created. This is why count_refusal and refusals call
  // counters() first.
  registry->set_help(kHeartbeatsSent, "Heartbeats gesendet (trellic-monitor-1.0 §2.2)");
  registry->set_help(kAcknacksReceived, "Acknacks empfangen (trellic-monitor-1.0 §2.2)");
  registry->set_help(kRetransmits, "Retransmissions (trellic-monitor-1.0 §2.2)");
  registry->set_help(kFragmentedSamples, "Fragmentierte Samples (trellic-monitor-1.0 §2.2)");
  registry->set_help(kSamplesDropped, "Samples gedropped (trellic-monitor-1.0 §2.2)");
  registry->set_help(kUnknownSubmessages, "Unbekannte Submessage-Kinds (trellic-monitor-1.0 §2.2)");
  registry->set_help(kRefusedSubmessages,
                     "Submessages abgelehnt, weit vor ihrem Writer von einer nicht angekuendigten Adresse "
                     "(trellic-monitor-1.0 §2.2)");
  registry->set_help(kFollowedSubmessages,
                     "Abgelehnte Submessages eines Writers, der wirklich so weit vorauslief und dem dann gefolgt "
                     "wurde (trellic-monitor-1.0 §2.2)");
  registry->set_help(kRefusedDatagrams, "Datagramme abgelehnt, nach Grund (trellic-monitor-1.0 §2.2)");
  registry->set_help(kRefusedSamples, "Samples abgelehnt, nach Grund (trellic-monitor-1.0 §2.2)");
  registry->set_help(kRefusedParticipants,
                     "Teilnehmer an der Schranke aufgegeben, nach Grund (trellic-monitor-1.0 §2.2)");
  registry->set_help(kRefusedAnnouncements,
                     "Discovery-Ankuendigungen abgelehnt, nach Grund (trellic-monitor-1.0 §2.2)");
  // Each call builds a new label set, so the with() calls added later do not alter a shared one.
  const auto reliable = [] { return Labels().with("writer_kind", "reliable"); };
  const auto far_ahead = [] { return Labels().with("reason", "far_ahead"); };
  return RtpsCounters{
      .heartbeats_sent = registry->counter(kHeartbeatsSent, reliable()),
      .acknacks_received = registry->counter(kAcknacksReceived, reliable()),
      .retransmits = registry->counter(kRetransmits, reliable()),
      .fragmented_samples = registry->counter(kFragmentedSamples, reliable()),
      .samples_dropped = registry->counter(kSamplesDropped, reliable().with("reason", "history_limit")),
      .unknown_submessages = registry->counter(kUnknownSubmessages, Labels().with("vendor_id", "unknown")),
      .fragments_over_budget = registry->counter(kSamplesDropped, Labels().with("reason", "fragment_budget")),
      .reader_channel_overflow = registry->counter(kSamplesDropped, Labels().with("reason", "reader_channel_full")),
      .sample_too_large = registry->counter(kSamplesDropped, Labels().with("reason", "sample_too_large")),
      .reassembly_budget = registry->counter(kSamplesDropped, Labels().with("reason", "reassembly_budget")),
      .skipped_by_gap = registry->counter(kSamplesDropped, Labels().with("reason", "gap")),
      .skipped_by_heartbeat = registry->counter(kSamplesDropped, Labels().with("reason", "heartbeat")),
      .unknown_encapsulation = registry->counter(kSamplesDropped, Labels().with("reason", "unknown_encapsulation")),
      .skipped_far_ahead = registry->counter(kSamplesDropped, Labels().with("reason", "writer_ran_ahead")),
      .skipped_best_effort = registry->counter(kSamplesDropped, Labels().with("reason", "best_effort_skipped")),
      .lost_with_writer = registry->counter(kSamplesDropped, Labels().with("reason", "writer_left")),
      .never_received = registry->counter(kSamplesDropped, Labels().with("reason", "never_received")),
      .given_up_for_reader = registry->counter(kSamplesDropped, reliable().with("reason", "reader_given_up")),
      .refused_far_heartbeats = registry->counter(kRefusedSubmessages, far_ahead().with("submessage", "HEARTBEAT")),
      .refused_far_gaps = registry->counter(kRefusedSubmessages, far_ahead().with("submessage", "GAP")),
      .refused_far_data = registry->counter(kRefusedSubmessages, far_ahead().with("submessage", "DATA")),
      .refused_then_followed = registry->counter(kFollowedSubmessages, far_ahead()),
  };
}

}  // namespace

const RtpsCounters& counters() {
  // A function-local static, initialized once on the first call even when several threads race to
  // make it.
  static const RtpsCounters record = register_counters();
  return record;
}

// Sums only the reader-side loss reasons. history_limit, fragment_budget and reader_given_up are
// left out.
std::uint64_t reader_losses() {
  const RtpsCounters& c = counters();
  std::uint64_t total = 0;
  for (const auto* counter : {&c.reader_channel_overflow, &c.sample_too_large, &c.reassembly_budget,
                              &c.skipped_by_gap, &c.skipped_by_heartbeat, &c.unknown_encapsulation,
                              &c.skipped_far_ahead, &c.skipped_best_effort, &c.lost_with_writer,
                              &c.never_received}) {
    total += (*counter)->get();
  }
  return total;
}

std::uint64_t submessages_refused() {
  const RtpsCounters& c = counters();
  // Counts far-ahead refusals across the HEARTBEAT, GAP and DATA submessages.
  return c.refused_far_heartbeats->get() + c.refused_far_gaps->get() + c.refused_far_data->get();
}

std::uint64_t submessages_refused_then_followed() { return counters().refused_then_followed->get(); }

namespace {

struct RefusalKind {
  std::string_view reason;
  RefusalUnit unit;
  std::string_view text;
};

// Indexed by the numeric value of Refusal, so the entries must follow the order of its
// enumerators. The array is sized by kCount.
constexpr std::array<RefusalKind, static_cast<std::size_t>(Refusal::kCount)> kRefusalKinds{{
    {"stranger_address", RefusalUnit::kSubmessage,
     "submessages refused as sent in a participant's name from an address that does not speak for it"},
    {"no_source_address", RefusalUnit::kDatagram,
     "datagrams refused as sent from no address (0.0.0.0) or a broadcast or multicast address"},
    {"unknown_writer", RefusalUnit::kSample, "samples refused as from a writer their reader did not know when they arrived"},
    {"foreign_endpoint", RefusalUnit::kAnnouncement,
     "endpoint announcements refused as naming an endpoint of another participant"},
    {"endpoint_bound", RefusalUnit::kAnnouncement,
     "endpoint announcements refused past a participant's bound of endpoints of one kind"},
    {"endpoint_bytes", RefusalUnit::kAnnouncement,
     "endpoint announcements refused past a participant's budget of announcement bytes"},
    {"endpoints_in_all", RefusalUnit::kAnnouncement,
     "endpoint announcements refused past the bound of remote endpoints of one kind in all"},
    {"endpoint_bytes_in_all", RefusalUnit::kAnnouncement,
     "endpoint announcements refused past the budget of announcement bytes in all"},
    {"matched_writers", RefusalUnit::kAnnouncement,
     "writer announcements refused by a reader that matches as many writers as it may"},
    {"participant_bound", RefusalUnit::kAnnouncement,
     "announcements of new participants refused at the participants bound, where every known participant delivers or "
     "takes part in discovery from its own address within its lease"},
    {"participant_displaced", RefusalUnit::kParticipant,
     "participants given up at the participants bound for newcomers, none of them delivering or lately taking part "
     "in discovery from its own address"},
    {"malformed", RefusalUnit::kDatagram, "datagrams refused as malformed"},
    {"unsupported", RefusalUnit::kDatagram, "datagrams refused as of a kind or form not supported"},
    {"undecodable_endpoint", RefusalUnit::kAnnouncement,
     "endpoint announcements refused as not decodable (acknowledged, so never sent again)"},
    {"undecodable_participant", RefusalUnit::kAnnouncement,
     "participant announcements refused as not decodable or in an encoding not read"},
    {"foreign_departure", RefusalUnit::kAnnouncement,
     "participant departures refused as naming another participant than their sender"},
    {"stale_announcement", RefusalUnit::kAnnouncement,
     "participant announcements refused as older than the departure remembered for the participant"},
}};

const char* series_of(RefusalUnit unit) {
  switch (unit) {
    case RefusalUnit::kDatagram:
      return kRefusedDatagrams;
    case RefusalUnit::kSubmessage:
      return kRefusedSubmessages;
    case RefusalUnit::kSample:
      return kRefusedSamples;
    case RefusalUnit::kAnnouncement:
      return kRefusedAnnouncements;
    case RefusalUnit::kParticipant:
      return kRefusedParticipants;
  }
  // Reached only for values outside the enumeration.
  return kRefusedSubmessages;
}

const std::array<std::shared_ptr<Counter>, static_cast<std::size_t>(Refusal::kCount)>& refusal_counters() {
  // Built once: each refusal gets a counter in its unit's series, labeled with its reason.
  static const auto record = [] {
    const auto registry = DEFAULT_REGISTRY.get();
    std::array<std::shared_ptr<Counter>, static_cast<std::size_t>(Refusal::kCount)> made;
    for (std::size_t i = 0; i < made.size(); ++i) {
      made[i] = registry->counter(series_of(kRefusalKinds[i].unit), Labels().with("reason", kRefusalKinds[i].reason));
    }
    return made;
  }();
  return record;
}

// The counters counted in the scope this thread is in, when it is in one.
struct CountScope {
  bool open = false;
  // Has room for every refusal counter plus three more. Once the array is full, further counters
  // are still counted but not remembered, so they are not held to one count.
  std::array<const Counter*, static_cast<std::size_t>(Refusal::kCount) + 3> counted{};
  std::size_t size = 0;
};
// Each thread has its own scope. Scopes do not nest: a second OneCountPerCause clears the list,
// and its destructor closes the outer scope as well.
thread_local CountScope count_scope;

}  // namespace

OneCountPerCause::OneCountPerCause() {
  count_scope.open = true;
  count_scope.size = 0;
}

OneCountPerCause::~OneCountPerCause() { count_scope.open = false; }

void count_once_per_scope(Counter& counter, std::uint64_t count) {
  if (count_scope.open) {
    const auto end = count_scope.counted.begin() + static_cast<std::ptrdiff_t>(count_scope.size);
    // Inside an open scope, a repeated call for the same counter is ignored entirely, including
    // its count. Outside any scope, every call adds.
    if (std::find(count_scope.counted.begin(), end, &counter) != end) return;
    if (count_scope.size < count_scope.counted.size()) count_scope.counted[count_scope.size++] = &counter;
  }
  counter.add(count);
}

// at() throws std::out_of_range for a value at or past kCount.
std::string_view refusal_reason(Refusal cause) { return kRefusalKinds.at(static_cast<std::size_t>(cause)).reason; }

std::string_view refusal_text(Refusal cause) { return kRefusalKinds.at(static_cast<std::size_t>(cause)).text; }

RefusalUnit refusal_unit(Refusal cause) { return kRefusalKinds.at(static_cast<std::size_t>(cause)).unit; }

void count_refusal(Refusal cause, std::uint64_t count) {
  counters();  // the help texts come with the first series
  count_once_per_scope(*refusal_counters().at(static_cast<std::size_t>(cause)), count);
}

RefusalCounts refusals() {
  counters();
  RefusalCounts counts{};
  const auto& made = refusal_counters();
  // Takes a snapshot of every refusal counter, indexed by the Refusal value.
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = made[i]->get();
  return counts;
}

}  // namespace trellic_rtps::metrics
