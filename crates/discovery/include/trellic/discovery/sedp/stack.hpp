#pragma once

// The participant's SEDP endpoints: a reliable writer and reader for
// publication announcements, the same pair for subscriptions, and the cache
// of the remote endpoints they delivered. Pure protocol state: the caller
// hands in received datagrams, discovered participants and the time, and
// sends the datagrams it gets back to their targets.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <vector>

#include "trellic/discovery/sedp/cache.hpp"
#include "trellic/discovery/sedp/reader.hpp"
#include "trellic/discovery/sedp/writer.hpp"
#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/address_rule/participant_sources.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::sedp::stack {

using cache::DiscoveredEndpointsCache;
using reader::SedpPublicationsReader;
using reader::SedpSubscriptionsReader;
using trellic_rtps::WireError;
using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::reliable_writer::Datagrams;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::submessage_interpreter::WriterBound;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::VendorId;
using writer::SedpPublicationsWriter;
using writer::SedpSubscriptionsWriter;

// What one datagram delivered, new and repeated announcements alike, in
// delivery order (without those the cache refused); the endpoints whose cache
// entries it created or changed, the ones alone that matching needs to look
// at; and the remote endpoints announced as gone.
struct SedpEvents {
  using Guid = trellic_rtps::wire_types::Guid;

  std::vector<PublicationBuiltinTopicData> publications;
  std::vector<SubscriptionBuiltinTopicData> subscriptions;
  std::vector<Guid> changed_publications;
  std::vector<Guid> changed_subscriptions;
  std::vector<Guid> departed_publications;
  std::vector<Guid> departed_subscriptions;

  bool empty() const {
    return publications.empty() && subscriptions.empty() && departed_publications.empty() &&
           departed_subscriptions.empty();
  }
};

// Announcements kept per remote participant and kind.
inline constexpr std::size_t kMaxEndpointsPerParticipant = 256;

struct SedpStack {
  // in_all: what the endpoints cache holds of all participants together.
  SedpStack(const GuidPrefix& local_prefix, VendorId vendor_id, DiscoveredEndpointsCache::InAll in_all = {});

  // Adds proxies for the SEDP endpoints the participant announces, addressed
  // to its metatraffic unicast locator, else its default unicast locator,
  // judging the addresses their datagrams come from by sources, the
  // participant's record that the participants cache keeps (none: a record
  // of their own, of every unicast locator the participant announced). The
  // participant's own announcement adds nothing.
  void on_participant_discovered(
      const ParticipantBuiltinTopicData& participant,
      std::shared_ptr<trellic_rtps::participant_sources::ParticipantSources> sources = nullptr);
  // Forgets a participant that left: the proxies of its SEDP endpoints and
  // its cached endpoints.
  void on_participant_removed(const GuidPrefix& remote);

  // Whether the submessage addresses one of the SEDP endpoints: a reader by
  // its id, or by 00 00 00 00 and the id of the SEDP writer it is matched
  // with; a writer by its id.
  static bool addresses(const ReaderBound& input);
  static bool addresses(const WriterBound& input);

  // Hands a submessage to the SEDP endpoint it addresses (nothing for any
  // other) and caches the announcements it releases, with now as their
  // last-seen time, adding them to events. Refused and counted (see
  // trellic_rtps::metrics::Refusal): an announcement or departure of an
  // endpoint of another participant than the sender, and one past the
  // sender's endpoint bounds in the cache, each under its bound's cause.
  // Announcements that wait in a reader for earlier ones count against their
  // participant's byte budget together with its cached endpoints, and
  // against the budget of all participants together with every cached
  // endpoint: one that would take either past its budget is not stored and
  // stays missing until the writer repairs it; it is counted once, however
  // often its repair is refused.
  void handle(const SubmessageContext& context, const ReaderBound& input, RuntimeTime now, SedpEvents& events);
  // An ACKNACK or NACK_FRAG that came at now. A reader that acknowledges
  // less than it did before has forgotten our announcements (its
  // participant removed ours and found it again): it is offered them all
  // again, and true is returned: its participant learnt ours again, or
  // restarted under its old prefix.
  bool handle(const SubmessageContext& context, const WriterBound& input, RuntimeTime now);

  // The writers' repairs and heartbeats, then the readers' acknowledgements.
  // The first error discards the whole tick's datagrams.
  std::expected<Datagrams, WireError> tick(RuntimeTime now);

  // The payload octets that the participant's two SEDP writers have waiting
  // in the readers' reorder caches.
  std::size_t waiting_bytes_of(const GuidPrefix& remote) const;

  SedpPublicationsWriter publications_writer;
  SedpSubscriptionsWriter subscriptions_writer;
  SedpPublicationsReader publications_reader;
  SedpSubscriptionsReader subscriptions_reader;
  DiscoveredEndpointsCache endpoints;
  GuidPrefix local_prefix;

 private:
  // Per remote SEDP writer, the highest number refused as waiting past a
  // byte budget: its repairs are not counted again.
  std::map<trellic_rtps::wire_types::Guid, trellic_rtps::wire_types::SequenceNumber> refused_waiting_;
};

}  // namespace trellic_discovery::sedp::stack
