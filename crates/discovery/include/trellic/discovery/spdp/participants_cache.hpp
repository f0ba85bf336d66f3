#pragma once

// Every remote participant heard and still alive, by the GUID prefix it
// announces, with the time it was last heard of. A participant whose
// announced lease passes without a word from it is expired; one that
// announces its departure is removed at once. The entries come from the
// network, so their number is capped; at the cap a new participant displaces
// the one heard of least recently, so the cache never locks newcomers out.
//
// The cache also follows first contact with each participant. Until it sends
// us anything besides its announcements, it may not know us yet (a peer still
// starting ignores what arrives early), so each of its announcements is
// answered, up to kMaxFirstContactAnswers. One that leaves our heartbeats
// unanswered until they back off to their longest interval is muted: nothing
// is sent to it until it sends something, whatever lease it announced, so
// that forged announcements naming another host's address cannot aim our
// traffic at it.
//
// Each entry keeps its participant's record of announced addresses
// (ParticipantSources), which the proxies of its endpoints share: what a
// datagram from an address that does not speak for it claims in its name
// renews no lease, replaces no announcement and ends nothing. The record
// takes its addresses from the first announcement, and later only from an
// announcement that came from an address of the participant's own, so that
// an announcement let through while nothing was proven adds no address.
//
// A participant that announced its departure is remembered for
// kDepartureMemory with the number of that sample: an announcement of an
// earlier sample, read after it (two threads read the multicast and the
// unicast discovery sockets), would otherwise bring back a participant that
// is gone, with its endpoints, until its lease ran out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/address_rule/announced_sources.hpp"
#include "trellic/rtps/address_rule/participant_sources.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::announced_sources::Sender;
using trellic_rtps::participant_sources::ParticipantSources;
using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::VendorId;

// What a participant has shown us since we first heard of it. Kept by the
// cache across repeated announcements.
struct FirstContact {
  bool answered = false;      // it sent us something besides announcements
  bool muted = false;         // it never answered: we send it nothing
  std::uint32_t answers = 0;  // announcements of ours sent to it alone
};

struct DiscoveredParticipant {
  ParticipantBuiltinTopicData data;  // as received
  GuidPrefix sender;                 // of the RTPS header that carried it
  VendorId vendor_id{};              // of that header
  // Of the SPDP writer's DATA that carried it.
  trellic_rtps::wire_types::SequenceNumber sequence = 0;
  RuntimeTime last_seen{};           // set by the cache
  FirstContact contact{};            // set by the cache
  // Set by the cache, from its announcements; shared with the proxies of
  // its endpoints.
  std::shared_ptr<ParticipantSources> sources;
};

// Every unicast locator a participant announces, metatraffic and default (the
// first of each kind before the others, so the bound on addresses never
// leaves them out).
std::vector<trellic_rtps::wire_types::Locator> announced_unicast_locators(const ParticipantBuiltinTopicData& data);

// Where a participant takes discovery traffic sent to it alone: its
// metatraffic unicast locator, else its default unicast locator, else none.
std::optional<trellic_rtps::wire_types::Locator> unicast_metatraffic_locator(const ParticipantBuiltinTopicData& data);

// The lease a participant announced; none for an infinite lease. A lease
// that is not positive counts as the default lease.
std::optional<std::chrono::nanoseconds> lease_of(const ParticipantBuiltinTopicData& data);

class DiscoveredParticipantsCache {
 public:
  static constexpr std::size_t kMaxParticipants = 1024;
  // Answers to one participant's announcements before it answers: the first
  // announcements of a peer that is still starting, and then some, never a
  // stream.
  static constexpr std::uint32_t kMaxFirstContactAnswers = 8;
  // How long a departure outweighs the participant's earlier announcements:
  // far beyond any lag between the two reading threads, and short for a
  // participant that comes back under the same prefix (its announcements
  // count again once their numbers pass the departure's, or after this).
  static constexpr std::chrono::seconds kDepartureMemory{3};

  struct Inserted {
    bool is_new = false;                  // the participant was not known
    std::optional<GuidPrefix> displaced;  // the participant it displaced from a full cache
    bool refused = false;                 // from an address that does not speak for it: nothing changed
    bool stale = false;                   // older than the participant's departure: nothing changed
  };

  // Stores the participant, seen at now, announced from the address from
  // (none: not known). A known participant's entry is replaced when from
  // speaks for it (see admits), its record's addresses too when from is one
  // of its own or not known, and left alone otherwise (the refusal counted);
  // a new one in a full cache displaces the least recently seen. From an
  // address that names no sender nothing is stored.
  Inserted insert(DiscoveredParticipant participant, RuntimeTime now,
                  const std::optional<trellic_rtps::wire_types::Locator>& from = std::nullopt);
  // Marks the sender's participant as heard of at now, when it is known and
  // the sender's address speaks for it; false otherwise.
  bool touch(const Sender& sender, RuntimeTime now);
  // Whether a datagram from the sender's address speaks for the participant
  // it names (ParticipantSources::judge): yes for one that is not known
  // unless the address names no sender. Counts nothing: the caller counts
  // what it refuses.
  bool admits(const Sender& sender);
  // Whether the participant is known and the sender's address is one it
  // announced (or of this host, for one on this host): proof that the
  // datagram is its own, which admits alone is not. Learns and counts nothing.
  bool proves(const Sender& sender) const;
  // False when the participant was not known.
  bool remove(const GuidPrefix& prefix);
  // Remembers, until now + kDepartureMemory, that the participant announced
  // its departure in sample `sequence` of its SPDP writer; the caller
  // removes it. At most kMaxParticipants are remembered at once: at the
  // bound the departure remembered longest is dropped.
  void note_departure(const GuidPrefix& prefix, trellic_rtps::wire_types::SequenceNumber sequence, RuntimeTime now);
  // The participants whose lease has passed at now, in prefix order.
  std::vector<GuidPrefix> expired(RuntimeTime now) const;

  // Counts an answer to the participant's announcement and returns true
  // while it has not answered and is within kMaxFirstContactAnswers.
  bool take_first_contact_answer(const GuidPrefix& prefix);
  // The participant sent us something besides its announcements. Returns its
  // data when it was muted, so that the caller sends to it again.
  std::optional<ParticipantBuiltinTopicData> answered(const GuidPrefix& prefix);
  // Mutes those of the candidates that are known and have never answered,
  // and returns them (those muted before are not returned again).
  std::vector<GuidPrefix> mute_unanswering(const std::vector<GuidPrefix>& candidates);

  const std::map<GuidPrefix, DiscoveredParticipant>& participants() const { return participants_; }
  // Participants displaced to make room, saturating.
  std::uint64_t displaced() const { return displaced_; }

 private:
  void update_gauge() const;

  std::map<GuidPrefix, DiscoveredParticipant> participants_;
  // Least recently seen first.
  std::set<std::pair<RuntimeTime, GuidPrefix>> by_last_seen_;
  std::uint64_t displaced_ = 0;
  struct Departure {
    trellic_rtps::wire_types::SequenceNumber sequence = 0;
    RuntimeTime until{};
  };
  std::map<GuidPrefix, Departure> departures_;
};

}  // namespace trellic_discovery::spdp
