/*
 * Decides whether a local writer or reader pairs with a discovered remote endpoint, and installs
 * or refreshes the proxy for it. Each match checks QoS first, then data representation. A failure
 * is recorded in the slot's incompatible_remotes, and success erases that entry. A remote endpoint
 * that is already matched has its proxy refreshed in place; otherwise a new proxy is built and
 * added. Unmatching removes the proxy; on the reader side, samples left waiting are handed to the
 * caller through ReleasedSamples.
 */
#include "matching/remote_matching.hpp"

#include <algorithm>
#include <utility>

#include "matching/incompatible_qos_status.hpp"
#include "matching/qos_compatibility.hpp"
#include "receive/sample_delivery.hpp"
#include "trellic/rtps/discovery_data/data_representation.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/refused_samples.hpp"
#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/endpoints/writer_proxy.hpp"

namespace trellic_dcps::runtime {

namespace {

using qos_compatibility::first_incompatible_policy;
using qos_compatibility::QosSide;
using trellic_rtps::endpoint_qos::DurabilityKind;
using trellic_types::type_matcher::kWriterSideFlags;

// The returned side refers into the slot, so it is valid only while the slot is.
QosSide offered_by(const UserWriterSlot& writer) { return {writer.qos, &writer.type_identifier}; }

QosSide requested_by(const UserReaderSlot& reader) { return {reader.qos, &reader.type_identifier}; }

QosSide announced_by(const SubscriptionBuiltinTopicData& subscription) {
  return {subscription.qos, &subscription.type_identifier};
}

// A publication may leave its type out.
QosSide announced_by(const PublicationBuiltinTopicData& publication) {
  // An absent type gives a null pointer, which first_incompatible_policy treats as no type, so the
  // type check is skipped.
  return {publication.qos, publication.type_identifier ? &*publication.type_identifier : nullptr};
}

// The writer's own list, when it names one, replaces the runtime-wide list as the offer. For
// example, a writer naming {2} offers only 2, whatever the runtime lists.
std::optional<std::int16_t> representation_for(const UserWriterSlot& writer,
                                               const SubscriptionBuiltinTopicData& subscription,
                                               const RepresentationChoice& choice) {
  const std::span<const std::int16_t> offered =
      writer.data_representations ? std::span<const std::int16_t>(*writer.data_representations)
                                  : choice.runtime_representations;
  return trellic_rtps::publication_data::data_representation::negotiate(offered, subscription.data_representation,
                                                                        choice.negotiate);
}

// A remote writer sends in the first representation it offers.
bool accepts_representation(const UserReaderSlot& reader, const PublicationBuiltinTopicData& publication) {
  // Only whether a value comes back matters, so the chosen value is dropped. The negotiate flag is
  // fixed at false here, unlike the writer side, which takes it from choice.negotiate.
  return trellic_rtps::publication_data::data_representation::negotiate(publication.data_representation,
                                                                        reader.data_representations, false)
      .has_value();
}

// A failure counts once per remote endpoint until the pair matches again.
template <typename Slot>
MatchOutcome incompatible(Slot& slot, const Guid& remote, std::uint32_t policy) {
  // insert().second is true only for the first failure since the GUID was last erased. Three
  // incompatible announcements from one reader therefore count once.
  if (slot.incompatible_remotes.insert(remote).second) status::count_incompatible(slot.incompatible_qos, policy);
  return MatchOutcome::Incompatible;
}

template <typename Discovered>
bool same_topic_and_keyness(const CandidateFilter& local, const Discovered& remote) {
  // Keyness is taken from the remote GUID's entity kind, and the names compare exactly.
  return remote.topic_name == local.topic_name && remote.type_name == local.type_name &&
         qos_compatibility::keyed_kind(remote.endpoint_guid.entity_id.entity_kind) == local.keyed;
}

template <typename Discovered>
Guid family_first_of(const Discovered& remote) {
  const auto& related = remote.related_entity_guid;
  // The related entity counts only when it shares the remote's participant prefix; otherwise, or
  // when there is none, the endpoint heads its own family.
  return related && related->prefix == remote.endpoint_guid.prefix ? *related : remote.endpoint_guid;
}

}  // namespace

Guid remote_family_of(const SubscriptionBuiltinTopicData& remote) { return family_first_of(remote); }

Guid remote_family_of(const PublicationBuiltinTopicData& remote) { return family_first_of(remote); }

bool is_candidate(const CandidateFilter& local, const SubscriptionBuiltinTopicData& remote) {
  return same_topic_and_keyness(local, remote);
}

bool is_candidate(const CandidateFilter& local, const PublicationBuiltinTopicData& remote) {
  return same_topic_and_keyness(local, remote);
}

// Takes the minimum GUID among servable readers, so input order does not change the answer. For
// example, with one keyed best-effort writer and keyed readers g1 (reliable) and g2 (best-effort),
// g1 < g2: g1 cannot be served, so g2 is chosen. An empty span on either side gives none.
std::optional<Guid> serving_reader(std::span<const FamilyMember> writers, std::span<const FamilyMember> readers) {
  std::optional<Guid> chosen;
  for (const FamilyMember& reader : readers) {
    const bool servable = std::any_of(writers.begin(), writers.end(), [&](const FamilyMember& writer) {
      return writer.keyed == reader.keyed && (writer.reliable || !reader.reliable);
    });
    if (servable && (!chosen || reader.guid < *chosen)) chosen = reader.guid;
  }
  return chosen;
}

MatchOutcome match_remote_reader(UserWriterSlot& writer, const SubscriptionBuiltinTopicData& subscription,
                                 UserLocators locators, const RepresentationChoice& representations) {
  // The local writer offers and the remote reader requests, with types compared under
  // kWriterSideFlags.
  if (const auto policy = first_incompatible_policy(offered_by(writer), announced_by(subscription), kWriterSideFlags)) {
    return incompatible(writer, subscription.endpoint_guid, *policy);
  }
  // Representation is tried only once QoS passes, so a pair fails under its first QoS policy and
  // never under both.
  const auto chosen = representation_for(writer, subscription, representations);
  if (!chosen) {
    return incompatible(writer, subscription.endpoint_guid, qos_compatibility::kDataRepresentationPolicyId);
  }
  // Compatible again, so a later failure is counted anew.
  writer.incompatible_remotes.erase(subscription.endpoint_guid);
  const std::int16_t representation = *chosen;
  // The reader's own unicast locators are added to the participant's record before either path
  // below uses the record.
  locators.sources.announce(subscription.unicast_locators);
  // A true return keeps the existing proxy and its acknowledgement state; otherwise a fresh proxy
  // is built below.
  if (writer.writer.refresh_reader_proxy(subscription.endpoint_guid, locators.unicast, locators.sources,
                                         representation, locators.multicast)) {
    return MatchOutcome::Refreshed;
  }
  trellic_rtps::reader_proxy::ReaderProxy proxy;
  proxy.unicast_locators = std::move(locators.unicast);
  proxy.multicast_locators = std::move(locators.multicast);
  proxy.announced_sources = std::move(locators.sources);
  proxy.guid = subscription.endpoint_guid;
  proxy.representation = representation;
  proxy.reliable = subscription.qos.reliable();
  // A volatile writer's new reader starts after the newest sample in the history. With a newest
  // sample of 42, all three marks become 42. With an empty history, value_or yields 0 and the
  // defaults stay.
  if (writer.qos.durability == DurabilityKind::Volatile) {
    const SequenceNumber newest = writer.writer.history().max_sn().value_or(0);
    if (newest > 0) proxy.acked_sn = proxy.highest_sent_sn = proxy.written_before_match = newest;
  }
  writer.writer.add_reader_proxy(std::move(proxy));
  return MatchOutcome::Installed;
}

MatchOutcome match_remote_writer(UserReaderSlot& reader, const PublicationBuiltinTopicData& publication,
                                 UserLocators locators, std::size_t max_writers) {
  // Here the remote writer offers and the local reader requests, with types compared under the
  // reader's own consistency flags.
  if (const auto policy =
          first_incompatible_policy(announced_by(publication), requested_by(reader), reader.type_consistency)) {
    return incompatible(reader, publication.endpoint_guid, *policy);
  }
  if (!accepts_representation(reader, publication)) {
    return incompatible(reader, publication.endpoint_guid, qos_compatibility::kDataRepresentationPolicyId);
  }
  reader.incompatible_remotes.erase(publication.endpoint_guid);
  locators.sources.announce(publication.unicast_locators);
  if (reader.reader.refresh_writer_proxy(publication.endpoint_guid, locators.unicast, locators.sources)) {
    // A re-announcement may carry a new ownership strength, which applies to the samples this
    // writer delivers afterwards.
    reader.writer_strengths[publication.endpoint_guid] = publication.qos.ownership_strength;
    return MatchOutcome::Refreshed;
  }
  // The bound applies only to new proxies. With max_writers 4 and four matched, a fifth writer is
  // refused and counted once; its re-announcements are refused without further counting until it
  // is admitted.
  if (reader.reader.writers().size() >= max_writers) {
    if (reader.refused_writers.insert(publication.endpoint_guid).second) {
      trellic_rtps::metrics::count_refusal(trellic_rtps::metrics::Refusal::kMatchedWriters);
    }
    return MatchOutcome::Refused;
  }
  reader.refused_writers.erase(publication.endpoint_guid);
  // append_user_samples reads writer_strengths when it delivers this writer's samples.
  reader.writer_strengths[publication.endpoint_guid] = publication.qos.ownership_strength;
  trellic_rtps::writer_proxy::WriterProxy proxy;
  proxy.unicast_locators = std::move(locators.unicast);
  proxy.announced_sources = std::move(locators.sources);
  proxy.guid = publication.endpoint_guid;
  // What it sent before we knew it, from an address of its own, was offered
  // to this reader: lost unless it repairs it now.
  trellic_rtps::refused_samples::note_writer_known(
      publication.endpoint_guid, [&sources = proxy.announced_sources](const std::optional<trellic_rtps::wire_types::Locator>& from) {
        // A source with no address never counts. A known address counts when it was announced for
        // the participant or the shared record judges it the participant's own.
        return from && (sources.announced(*from) ||
                        sources.participant()->would_judge(from) == trellic_rtps::participant_sources::Verdict::kOwn);
      });
  reader.reader.add_writer_proxy(std::move(proxy));
  return MatchOutcome::Installed;
}

bool unmatch_remote_reader(UserWriterSlot& writer, const Guid& reader, ReaderRemoval removal) {
  return writer.writer.remove_reader_proxy(reader, removal);
}

bool unmatch_remote_writer(UserReaderSlot& reader, const Guid& writer, ReleasedSamples& released) {
  std::vector<trellic_rtps::reliable_reader::DeliveredSample> waiting;
  // Samples held behind unfilled holes come back in waiting. They are converted while the writer's
  // strength is still recorded, which is why that entry is erased only afterwards.
  const bool matched = reader.reader.remove_writer_proxy(writer, waiting);
  if (!waiting.empty()) {
    std::vector<UserSample> spares;
    append_user_samples(waiting, reader.writer_strengths, spares, released.samples);
    // The listener, channel and reliability are copied only when there is something to release, so
    // the caller can deliver outside the slot's lock.
    released.listener = reader.listener;
    released.sample_tx = reader.sample_tx;
    released.reliable = reader.reader.reliable();
  }
  reader.writer_strengths.erase(writer);
  return matched;
}

}  // namespace trellic_dcps::runtime
