/*
 * Builds the SEDP announcement for a local user writer or reader from its configuration. Both
 * public functions go through one template, because publication and subscription data share the
 * same fields. The endpoint GUID gives both the endpoint and participant identities, and the
 * configuration supplies topic, type, QoS, type identifier and related entity. The data
 * representations come from the configuration when it sets them, otherwise from the runtime's
 * list.
 */
#include "slots/endpoint_announcement.hpp"

namespace trellic_dcps::runtime {

namespace {

// The fields that publications and subscriptions share, filled alike.
template <typename Data, typename Config>
Data announcement_for(const Guid& endpoint_guid, const Config& config,
                      std::span<const std::int16_t> runtime_representations) {
  Data data;
  data.endpoint_guid = endpoint_guid;
  // The participant GUID is the endpoint's prefix with the participant entity id.
  data.participant_guid = {endpoint_guid.prefix, trellic_rtps::wire_types::kEntityIdParticipant};
  data.topic_name = config.topic_name;
  data.type_name = config.type_name;
  data.qos = config.qos;
  data.type_identifier = config.type_identifier;
  // Copied as given; growing a family sets it to the GUID of the family's first member.
  data.related_entity_guid = config.related_entity;
  // An engaged but empty list is announced as empty; only an unset one falls back to the runtime's
  // representations.
  if (config.data_representations) {
    data.data_representation = *config.data_representations;
  } else {
    data.data_representation.assign(runtime_representations.begin(), runtime_representations.end());
  }
  return data;
}

}  // namespace

trellic_rtps::publication_data::PublicationBuiltinTopicData publication_for_user_writer(
    const Guid& writer_guid, const UserWriterConfig& config, std::span<const std::int16_t> runtime_representations) {
  return announcement_for<trellic_rtps::publication_data::PublicationBuiltinTopicData>(writer_guid, config,
                                                                                         runtime_representations);
}

trellic_rtps::subscription_data::SubscriptionBuiltinTopicData subscription_for_user_reader(
    const Guid& reader_guid, const UserReaderConfig& config, std::span<const std::int16_t> runtime_representations) {
  return announcement_for<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData>(reader_guid, config,
                                                                                         runtime_representations);
}

}  // namespace trellic_dcps::runtime
