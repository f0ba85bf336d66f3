#pragma once

// Every remote participant heard and still alive, by the GUID prefix it
// announces, with the time it was last heard of. A participant whose
// announced lease passes without a word from it is expired; one that
// announces its departure is removed at once.
//
// The entries come from the network, so their number is bounded, and the
// bound never displaces what delivers. A participant stands against
// newcomers while it owns an endpoint matched with one of ours, or while it
// takes part in discovery (it sent us something besides its announcements)
// and was heard from an address of its own within its lease. Announcements
// alone earn no standing: they are all a flood of new names is made of, and
// standing on them would shut every real newcomer out for the flood's lease.
// A newcomer at the bound takes the place of a participant that does not
// stand (the one whose standing ended first; among those that never stood,
// the least recently seen), counted; when every participant stands, the
// newcomer is refused and counted.
// A participant given up keeps its record of addresses for its lease
// (ForgottenParticipants), so that a stranger naming it next pins nothing.
//
// Each entry keeps its participant's record of announced addresses
// (ParticipantSources), which the proxies of its endpoints share: what a
// datagram from an address that does not speak for it claims in its name
// renews no lease, replaces no announcement and ends nothing. The record
// takes its addresses from the first announcement, and later only from an
// announcement that came from an address of the participant's own, so that
// an announcement let through while nothing was proven adds no address.
//
// The cache also follows first contact with each participant (FirstContact)
// and remembers departures a while (DepartureMemory).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "trellic/discovery/spdp/announced_participant.hpp"
#include "trellic/discovery/spdp/departure_memory.hpp"
#include "trellic/discovery/spdp/first_contact.hpp"
#include "trellic/discovery/spdp/forgotten_participants.hpp"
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

struct DiscoveredParticipant {
  ParticipantBuiltinTopicData data;  // as received
  GuidPrefix sender;                 // of the RTPS header that carried it
  VendorId vendor_id{};              // of that header
  // Of the SPDP writer's DATA that carried it.
  trellic_rtps::wire_types::SequenceNumber sequence = 0;
  RuntimeTime last_seen{};           // set by the cache
  FirstContact contact{};            // set by the cache
  // Set by the cache: when it was last heard from an address of its own
  // (none: never), and whether it owns an endpoint matched with one of ours;
  // with contact, they make its standing against newcomers at the bound.
  std::optional<RuntimeTime> heard_from_own_at;
  bool delivers = false;
  // Set by the cache, from its announcements; shared with the proxies of
  // its endpoints.
  std::shared_ptr<ParticipantSources> sources;
};

class DiscoveredParticipantsCache {
 public:
  static constexpr std::size_t kMaxParticipants = 1024;
  static constexpr std::uint32_t kMaxFirstContactAnswers = FirstContact::kMaxAnswers;
  static constexpr std::chrono::seconds kDepartureMemory = DepartureMemory::kMemory;

  struct Inserted {
    bool is_new = false;                  // the participant was not known
    std::optional<GuidPrefix> displaced;  // the participant it displaced from a full cache
    bool refused = false;                 // from an address that does not speak for it: nothing changed
    bool stale = false;                   // older than the participant's departure: nothing changed
    bool full = false;                    // refused too: a newcomer at the bound where every participant stands
  };

  // Stores the participant, seen at now, announced from the address from
  // (none: not known). A known participant's entry is replaced when from
  // speaks for it (see admits), its record's addresses too when from is one
  // of its own or not known, and left alone otherwise (the refusal counted).
  // A new one is judged by the record kept of it when it was given up
  // (ForgottenParticipants), if any; in a full cache it displaces a
  // participant that does not stand, or is refused and counted. From an
  // address that names no sender nothing is stored.
  Inserted insert(DiscoveredParticipant participant, RuntimeTime now,
                  const std::optional<trellic_rtps::wire_types::Locator>& from = std::nullopt);
  // Marks the sender's participant as heard of at now (from its own address,
  // when it is), when it is known and the sender's address speaks for it;
  // false otherwise.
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
  // The participant owns an endpoint matched with one of ours: no newcomer
  // displaces it while it is known.
  void mark_delivering(const GuidPrefix& prefix);
  // Remembers, until now + kDepartureMemory, that the participant announced
  // its departure in sample `sequence` of its SPDP writer; the caller
  // removes it. At most kMaxParticipants are remembered at once
  // (DepartureMemory).
  void note_departure(const GuidPrefix& prefix, trellic_rtps::wire_types::SequenceNumber sequence, RuntimeTime now);
  // The participants whose lease has passed at now, in prefix order.
  std::vector<GuidPrefix> expired(RuntimeTime now) const;

  // Counts an answer to the participant's announcement and returns true
  // while it has not answered and is within kMaxFirstContactAnswers.
  bool take_first_contact_answer(const GuidPrefix& prefix);
  // The participant sent us something besides its announcements (it may now
  // stand at the bound). Returns its data when it was muted, so that the
  // caller sends to it again.
  std::optional<ParticipantBuiltinTopicData> answered(const GuidPrefix& prefix);
  // Mutes those of the candidates that are known and have never answered,
  // and returns them (those muted before are not returned again).
  std::vector<GuidPrefix> mute_unanswering(const std::vector<GuidPrefix>& candidates);

  const std::map<GuidPrefix, DiscoveredParticipant>& participants() const { return participants_; }
  // Participants displaced to make room, saturating.
  std::uint64_t displaced() const { return displaced_; }
  // Newcomers refused at the bound, saturating.
  std::uint64_t refused_at_bound() const { return refused_at_bound_; }

 private:
  // Until when a participant stands against newcomers (see the top), then
  // when it was last seen: the first of these gives way.
  using Standing = std::tuple<RuntimeTime, RuntimeTime, GuidPrefix>;
  static Standing standing_of(const DiscoveredParticipant& participant);
  // Applies change to the entry and re-sorts it.
  template <typename Change>
  void restand(DiscoveredParticipant& participant, Change change);
  // Makes room for a newcomer at now; false when every participant stands.
  bool make_room(RuntimeTime now, Inserted& inserted);
  void update_gauge() const;

  std::map<GuidPrefix, DiscoveredParticipant> participants_;
  std::set<Standing> by_standing_;
  std::uint64_t displaced_ = 0;
  std::uint64_t refused_at_bound_ = 0;
  DepartureMemory departures_{kMaxParticipants};
  ForgottenParticipants forgotten_{kMaxParticipants};
};

}  // namespace trellic_discovery::spdp
