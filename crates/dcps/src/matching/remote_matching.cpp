#include "crates/dcps/src/matching/remote_matching.hpp"

#include <utility>

#include "crates/dcps/src/matching/incompatible_qos_status.hpp"
#include "crates/dcps/src/matching/qos_compatibility.hpp"
#include "crates/dcps/src/slots/wire_duration.hpp"
#include "crates/rtps/src/discovery_data/data_representation.hpp"
#include "crates/rtps/src/endpoints/reader_proxy.hpp"
#include "crates/rtps/src/endpoints/writer_proxy.hpp"

namespace trellic_dcps::runtime {

namespace {

using qos_compatibility::EndpointQos;
using qos_compatibility::first_incompatible_policy;
using trellic_types::type_matcher::kWriterSideFlags;

constexpr std::uint32_t kVolatile = 0;

EndpointQos offered_by(const UserWriterSlot& writer) {
  return {writer.durability_kind, writer.deadline_ns,    writer.liveliness_kind,
          writer.lease_ns,        writer.ownership_kind, writer.partitions,
          &writer.type_identifier};
}

EndpointQos requested_by(const UserReaderSlot& reader) {
  return {reader.durability_kind, reader.deadline_ns,    reader.liveliness_kind,
          reader.lease_ns,        reader.ownership_kind, reader.partitions,
          &reader.type_identifier};
}

const TypeIdentifier* announced_type(const SubscriptionBuiltinTopicData& subscription) {
  return &subscription.type_identifier;
}

// A publication may leave its type out.
const TypeIdentifier* announced_type(const PublicationBuiltinTopicData& publication) {
  return publication.type_identifier ? &*publication.type_identifier : nullptr;
}

// What discovery data announces for either kind of remote endpoint.
template <typename Discovered>
EndpointQos announced_by(const Discovered& remote) {
  return {remote.durability,
          wire_duration_to_ns(remote.deadline),
          remote.liveliness.kind,
          wire_duration_to_ns(remote.liveliness.lease_duration),
          remote.ownership,
          remote.partition,
          announced_type(remote)};
}

std::int16_t representation_for(const UserWriterSlot& writer, const SubscriptionBuiltinTopicData& subscription,
                                 const RepresentationChoice& choice) {
  const std::span<const std::int16_t> offered =
      writer.data_representations ? std::span<const std::int16_t>(*writer.data_representations)
                                  : choice.runtime_representations;
  return trellic_rtps::publication_data::data_representation::negotiate(offered, subscription.data_representation,
                                                                        choice.negotiate)
      .value_or(trellic_rtps::reader_proxy::kRepresentationXcdr2);
}

}  // namespace

MatchOutcome match_remote_reader(UserWriterSlot& writer, const SubscriptionBuiltinTopicData& subscription,
                                 std::vector<Locator> locators, const RepresentationChoice& representations) {
  if (const auto policy = first_incompatible_policy(offered_by(writer), announced_by(subscription), kWriterSideFlags)) {
    status::count_incompatible(writer.incompatible_qos, *policy);
    return MatchOutcome::Incompatible;
  }
  const std::int16_t representation = representation_for(writer, subscription, representations);
  if (writer.writer.refresh_reader_proxy(subscription.endpoint_guid, locators, representation)) {
    return MatchOutcome::Refreshed;
  }
  trellic_rtps::reader_proxy::ReaderProxy proxy;
  proxy.unicast_locators = std::move(locators);
  proxy.guid = subscription.endpoint_guid;
  proxy.representation = representation;
  if (writer.durability_kind == kVolatile) {
    const SequenceNumber newest = writer.writer.history().max_sn().value_or(0);
    if (newest > 0) proxy.acked_sn = proxy.highest_sent_sn = newest;
  }
  writer.writer.add_reader_proxy(std::move(proxy));
  return MatchOutcome::Installed;
}

MatchOutcome match_remote_writer(UserReaderSlot& reader, const PublicationBuiltinTopicData& publication,
                                 std::vector<Locator> locators) {
  if (const auto policy = first_incompatible_policy(announced_by(publication), requested_by(reader), reader.type_consistency)) {
    status::count_incompatible(reader.incompatible_qos, *policy);
    return MatchOutcome::Incompatible;
  }
  reader.writer_strengths[publication.endpoint_guid] = publication.ownership_strength;
  if (reader.reader.refresh_writer_proxy(publication.endpoint_guid, locators)) return MatchOutcome::Refreshed;
  trellic_rtps::writer_proxy::WriterProxy proxy;
  proxy.unicast_locators = std::move(locators);
  proxy.guid = publication.endpoint_guid;
  reader.reader.add_writer_proxy(std::move(proxy));
  return MatchOutcome::Installed;
}

}  // namespace trellic_dcps::runtime
