#pragma once

// One local endpoint against one discovered remote endpoint of its topic,
// under the local slot's lock: the QoS checks, the count of a failure (once
// per remote endpoint while the pair stays incompatible), and the proxy. A remote endpoint that is matched already keeps its proxy (its
// acknowledgement or delivery state); only where to reach it and its
// negotiated representation are brought up to date. Replacing the proxy
// would restart a reader at sequence number 1 (every sample delivered twice)
// or make a writer forget the samples in flight to it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "matching/remote_locators.hpp"
#include "receive/sample_delivery.hpp"
#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::reader_proxy::ReaderRemoval;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::Locator;

enum class MatchOutcome {
  Incompatible,  // counted in the slot's incompatible-QoS status
  Installed,     // a new proxy
  Refreshed,     // the existing proxy, with new locators
  Refused,       // past the bound of writers one reader matches, counted
};

// What makes a discovered endpoint a candidate of a local one: the same topic
// and type names and the same keyness.
struct CandidateFilter {
  std::string topic_name;
  std::string type_name;
  bool keyed = true;
};

bool is_candidate(const CandidateFilter& local, const SubscriptionBuiltinTopicData& remote);
bool is_candidate(const CandidateFilter& local, const PublicationBuiltinTopicData& remote);

// The family a remote endpoint belongs to (see endpoint_families.hpp): the
// first member that a grown member's announcement names as its related entity
// in the same participant, else the endpoint itself.
trellic_rtps::wire_types::Guid remote_family_of(const SubscriptionBuiltinTopicData& remote);
trellic_rtps::wire_types::Guid remote_family_of(const PublicationBuiltinTopicData& remote);

// One member of a family as matching between families sees it.
struct FamilyMember {
  trellic_rtps::wire_types::Guid guid;
  bool keyed = true;
  bool reliable = true;
};

// The reader member through which a writer family reaches a reader family:
// the one with the smallest GUID that some writer member can serve (same
// keyness; a best-effort writer only best-effort readers); none when no pair
// fits. Both sides compute the same choice, the writer side over its own
// members and the reader family's announced ones, the reader side over the
// writer family's announced members and its own: only that pair is matched,
// so every sample arrives once, through one pair, even where another pair
// could take it too (a keyless writer member that sends to a group whose
// readers include the reader family's keyless member).
std::optional<trellic_rtps::wire_types::Guid> serving_reader(std::span<const FamilyMember> writers,
                                                             std::span<const FamilyMember> readers);

// How a writer picks the representation it sends to a reader.
struct RepresentationChoice {
  std::span<const std::int16_t> runtime_representations;  // when the writer names none
  bool negotiate = true;
};

// A new reader of a volatile writer starts after the writer's newest sample.
// A reader that accepts none of the representations the writer offers is
// incompatible: samples it cannot decode are not sent to it. New samples
// for several readers behind one of the multicast locators go there once.
// The proxy takes the participant's record (locators.sources) and the
// reader's own unicast locators.
MatchOutcome match_remote_reader(UserWriterSlot& writer, const SubscriptionBuiltinTopicData& subscription,
                                 UserLocators locators, const RepresentationChoice& representations);

// Records the writer's ownership strength for the samples it delivers. A
// writer whose representation (its first offered) the reader does not accept
// is incompatible. A new writer of a reader that matches max_writers
// already is refused, counted once while it stays refused. The proxy takes the participant's record and the
// writer's own unicast locators.
MatchOutcome match_remote_writer(UserReaderSlot& reader, const PublicationBuiltinTopicData& publication,
                                 UserLocators locators, std::size_t max_writers);

// Gives up a matched remote endpoint: its proxy and what the local endpoint
// keeps about it as a matched endpoint. False when it was not matched. What
// a reliable reader that was lost had not acknowledged is counted as given up
// by the writer; one that left costs nothing (see ReliableWriter). The
// samples a remote writer leaves waiting behind holes it never filled are
// appended to released, in order, for the caller to deliver once it has
// released the slot's lock, ahead of anything that follows the departure;
// only the holes count as lost.
bool unmatch_remote_reader(UserWriterSlot& writer, const trellic_rtps::wire_types::Guid& reader,
                           ReaderRemoval removal);
bool unmatch_remote_writer(UserReaderSlot& reader, const trellic_rtps::wire_types::Guid& writer,
                           ReleasedSamples& released);

}  // namespace trellic_dcps::runtime
