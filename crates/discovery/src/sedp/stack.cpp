#include "crates/discovery/src/sedp/stack.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>

#include "crates/discovery/src/builtin_entity_ids.hpp"
#include "crates/rtps/src/datagram.hpp"
#include "crates/rtps/src/reader_proxy.hpp"
#include "crates/rtps/src/submessages.hpp"
#include "crates/rtps/src/writer_proxy.hpp"

namespace trellic_discovery::sedp::stack {

namespace {

namespace ids = builtin_entity_ids;
namespace sm = trellic_rtps::submessages;
using trellic_rtps::reader_proxy::ReaderProxy;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::kEntityIdUnknown;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::writer_proxy::WriterProxy;

// Bits of a participant's builtin endpoint set that name SEDP endpoints.
constexpr std::uint32_t kPublicationsAnnouncer = 1u << 2;
constexpr std::uint32_t kPublicationsDetector = 1u << 3;
constexpr std::uint32_t kSubscriptionsAnnouncer = 1u << 4;
constexpr std::uint32_t kSubscriptionsDetector = 1u << 5;

WriterProxy remote_writer(const GuidPrefix& prefix, const EntityId& id, const std::vector<Locator>& locators) {
  return WriterProxy{.unicast_locators = locators, .guid = Guid{prefix, id}};
}

ReaderProxy remote_reader(const GuidPrefix& prefix, const EntityId& id, const std::vector<Locator>& locators) {
  return ReaderProxy{.unicast_locators = locators, .guid = Guid{prefix, id}};
}

// Which of the two SEDP topics a submessage addresses, if any.
enum class Topic { None, Publications, Subscriptions };

Topic by_reader(const EntityId& reader_id) {
  if (reader_id == ids::kSedpPublicationsReader) return Topic::Publications;
  if (reader_id == ids::kSedpSubscriptionsReader) return Topic::Subscriptions;
  return Topic::None;
}

Topic by_writer(const EntityId& writer_id) {
  if (writer_id == ids::kSedpPublicationsWriter) return Topic::Publications;
  if (writer_id == ids::kSedpSubscriptionsWriter) return Topic::Subscriptions;
  return Topic::None;
}

// A reader-bound submessage may leave the reader id unknown and name only
// the writer: it is then for every reader matched with that writer, and
// peers send new announcements that way.
template <typename Submessage>
Topic reader_topic(const Submessage& submessage) {
  if (submessage.reader_id == kEntityIdUnknown) return by_writer(submessage.writer_id);
  return by_reader(submessage.reader_id);
}

}  // namespace

SedpStack::SedpStack(const GuidPrefix& local_prefix, VendorId vendor_id)
    : publications_writer(Guid{local_prefix, ids::kSedpPublicationsWriter}, vendor_id),
      subscriptions_writer(Guid{local_prefix, ids::kSedpSubscriptionsWriter}, vendor_id),
      publications_reader(reader::make_sedp_reader(Guid{local_prefix, ids::kSedpPublicationsReader}, vendor_id)),
      subscriptions_reader(reader::make_sedp_reader(Guid{local_prefix, ids::kSedpSubscriptionsReader}, vendor_id)),
      endpoints(kMaxEndpointsPerParticipant, kMaxEndpointsPerParticipant),
      local_prefix(local_prefix) {}

void SedpStack::on_participant_discovered(const ParticipantBuiltinTopicData& participant) {
  const GuidPrefix& remote = participant.guid.prefix;
  if (remote == local_prefix) return;
  std::vector<Locator> locators;
  if (participant.metatraffic_unicast_locator) {
    locators.push_back(*participant.metatraffic_unicast_locator);
  } else if (participant.default_unicast_locator) {
    locators.push_back(*participant.default_unicast_locator);
  }
  const std::uint32_t set = participant.builtin_endpoint_set;
  if (set & kPublicationsAnnouncer) {
    publications_reader.reliable_reader().add_writer_proxy(
        remote_writer(remote, ids::kSedpPublicationsWriter, locators));
  }
  if (set & kPublicationsDetector) {
    publications_writer.add_reader_proxy(remote_reader(remote, ids::kSedpPublicationsReader, locators));
  }
  if (set & kSubscriptionsAnnouncer) {
    subscriptions_reader.reliable_reader().add_writer_proxy(
        remote_writer(remote, ids::kSedpSubscriptionsWriter, locators));
  }
  if (set & kSubscriptionsDetector) {
    subscriptions_writer.add_reader_proxy(remote_reader(remote, ids::kSedpSubscriptionsReader, locators));
  }
}

std::expected<SedpEvents, WireError> SedpStack::handle_datagram(std::span<const std::uint8_t> bytes, Duration now) {
  auto datagram = trellic_rtps::datagram::decode_datagram(bytes);
  if (!datagram) return std::unexpected(datagram.error());
  const GuidPrefix& source = datagram->guid_prefix;
  SedpEvents events;

  auto deliver_publications = [&](std::vector<PublicationBuiltinTopicData> records) {
    for (auto& record : records) {
      endpoints.insert_publication(record, now);
      events.publications.push_back(std::move(record));
    }
  };
  auto deliver_subscriptions = [&](std::vector<SubscriptionBuiltinTopicData> records) {
    for (auto& record : records) {
      endpoints.insert_subscription(record, now);
      events.subscriptions.push_back(std::move(record));
    }
  };
  // Hands a reader-bound submessage to the reader of its topic.
  auto to_reader = [&](Topic topic, auto&& handle) {
    if (topic == Topic::Publications) deliver_publications(handle(publications_reader));
    if (topic == Topic::Subscriptions) deliver_subscriptions(handle(subscriptions_reader));
  };
  auto writer_of = [&](Topic topic) -> trellic_rtps::reliable_writer::ReliableWriter* {
    if (topic == Topic::Publications) return &publications_writer;
    if (topic == Topic::Subscriptions) return &subscriptions_writer;
    return nullptr;
  };

  for (const auto& submessage : datagram->submessages) {
    std::visit(
        [&](const auto& body) {
          using Body = std::decay_t<decltype(body)>;
          if constexpr (std::is_same_v<Body, sm::DataSubmessage>) {
            to_reader(reader_topic(body), [&](auto& r) { return r.handle_data(source, body); });
          } else if constexpr (std::is_same_v<Body, sm::DataFragSubmessage>) {
            to_reader(reader_topic(body), [&](auto& r) { return r.handle_data_frag(source, body, now); });
          } else if constexpr (std::is_same_v<Body, sm::GapSubmessage>) {
            to_reader(reader_topic(body), [&](auto& r) { return r.handle_gap(source, body); });
          } else if constexpr (std::is_same_v<Body, sm::HeartbeatSubmessage>) {
            to_reader(reader_topic(body), [&](auto& r) { return r.handle_heartbeat(source, body, now); });
          } else if constexpr (std::is_same_v<Body, sm::AckNackSubmessage>) {
            if (auto* writer = writer_of(by_writer(body.writer_id))) {
              const auto requested = body.reader_sn_state.set_sequence_numbers();
              writer->handle_acknack(Guid{source, body.reader_id}, body.reader_sn_state.bitmap_base, requested);
            }
          } else if constexpr (std::is_same_v<Body, sm::NackFragSubmessage>) {
            if (auto* writer = writer_of(by_writer(body.writer_id))) {
              writer->handle_nackfrag(Guid{source, body.reader_id}, body);
            }
          }
        },
        submessage);
  }
  return events;
}

std::expected<Datagrams, WireError> SedpStack::tick(Duration now) {
  Datagrams out;
  auto take = [&out](std::expected<Datagrams, WireError> produced) -> std::expected<void, WireError> {
    if (!produced) return std::unexpected(produced.error());
    std::move(produced->begin(), produced->end(), std::back_inserter(out));
    return {};
  };
  // Each step runs only when the one before succeeded.
  if (auto ok = take(publications_writer.tick(now)); !ok) return std::unexpected(ok.error());
  if (auto ok = take(subscriptions_writer.tick(now)); !ok) return std::unexpected(ok.error());
  if (auto ok = take(publications_reader.reliable_reader().tick_outbound(now)); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = take(subscriptions_reader.reliable_reader().tick_outbound(now)); !ok) {
    return std::unexpected(ok.error());
  }
  return out;
}

}  // namespace trellic_discovery::sedp::stack
