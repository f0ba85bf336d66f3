#include "trellic/discovery/sedp/stack.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/spdp/participants_cache.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/endpoints/writer_proxy.hpp"

namespace trellic_discovery::sedp::stack {

namespace {

namespace ids = builtin_entity_ids;
using trellic_rtps::announced_sources::AnnouncedSources;
using trellic_rtps::participant_sources::ParticipantSources;
using trellic_rtps::reader_proxy::ReaderProxy;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::metrics::count_refusal;
using trellic_rtps::metrics::Refusal;
using trellic_rtps::reliable_reader::WriterProxyState;
using trellic_rtps::submessages::DataFragSubmessage;
using trellic_rtps::submessages::DataSubmessage;
using trellic_rtps::wire_types::SequenceNumber;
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

WriterProxy remote_writer(const ParticipantBuiltinTopicData& participant, const EntityId& id,
                          const std::vector<Locator>& locators, const AnnouncedSources& sources) {
  return WriterProxy{.unicast_locators = locators,
                     .guid = Guid{participant.guid.prefix, id},
                     .announced_sources = sources,
                     .vendor_id = participant.vendor_id};
}

// The reader gets the announcements already in the writer's history by the
// writer's heartbeat and its repairs. Its send cursor starts at the newest
// of them, so that every later announcement and departure goes to it at
// once: a cursor started at 0 would stay that far behind for good (each
// write moves it by one), and the reader would learn of each new endpoint
// only by a repair, after the endpoint's first samples.
ReaderProxy remote_reader(const GuidPrefix& prefix, const EntityId& id, const std::vector<Locator>& locators,
                          const AnnouncedSources& sources, SequenceNumber writer_last_sn) {
  return ReaderProxy{.unicast_locators = locators,
                     .guid = Guid{prefix, id},
                     .highest_sent_sn = writer_last_sn,
                     .announced_sources = sources};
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
Topic reader_topic(const ReaderBound& input) {
  if (input.reader_id == kEntityIdUnknown) return by_writer(input.writer_id);
  return by_reader(input.reader_id);
}

const WriterProxyState* writer_state(const ReliableReader& reader, const Guid& writer) {
  for (const auto& state : reader.writers()) {
    if (state.proxy.guid == writer) return &state;
  }
  return nullptr;
}

std::size_t reorder_bytes_of(const ReliableReader& reader, const Guid& writer) {
  const WriterProxyState* state = writer_state(reader, writer);
  return state == nullptr ? 0 : state->reorder_bytes;
}

// A remote SEDP reader that acknowledges less than it did before has started
// over: its participant forgot ours (it took a departure of ours, or let our
// lease run out) and learnt it again. Its proxy starts over too, so that the
// writer offers it every announcement of its history again; taking them all
// as acknowledged, the writer would otherwise never send them, and our
// endpoints would stay unknown there. Only from an address that speaks for
// the reader's participant. True when it started over.
bool restart_forgetful_reader(writer::SedpAnnouncementWriter& writer, const Guid& reader,
                              const trellic_rtps::announced_sources::Sender& sender, SequenceNumber base) {
  const auto& proxies = writer.reader_proxies();
  const auto proxy = std::find_if(proxies.begin(), proxies.end(), [&](const auto& p) { return p.guid == reader; });
  // A reader that has acknowledged nothing yet has nothing to forget: its
  // ACKNACKs that acknowledge nothing only ask for a HEARTBEAT.
  if (proxy == proxies.end() || base > proxy->acked_sn || proxy->acked_sn == 0) return false;
  AnnouncedSources sources = proxy->announced_sources;
  if (!sources.admits(sender.address)) return false;
  const std::vector<Locator> locators = proxy->unicast_locators;
  writer.add_reader_proxy(remote_reader(reader.prefix, reader.entity_id, locators, sources, writer.last_sn()));
  return true;
}

// Caches what a reader delivered, by insert, and adds what the cache took to
// records, and to changed when new or changed. Refusals are counted.
template <typename Record, typename Insert>
void cache_delivered(reader::SedpDelivery<Record>& delivery, Insert insert, std::vector<Record>& records,
                     std::vector<Guid>& changed) {
  if (delivery.foreign > 0) count_refusal(Refusal::kForeignEndpoint, delivery.foreign);
  // Acknowledged already, so never sent again: lost for good.
  if (delivery.undecodable > 0) count_refusal(Refusal::kUndecodableEndpoint, delivery.undecodable);
  for (auto& record : delivery.records) {
    const cache::Inserted inserted = insert(record);
    if (inserted.refused) {
      count_refusal(*inserted.refused);
      continue;
    }
    if (inserted.changed) changed.push_back(record.endpoint_guid);
    records.push_back(std::move(record));
  }
}

}  // namespace

SedpStack::SedpStack(const GuidPrefix& local_prefix, VendorId vendor_id, DiscoveredEndpointsCache::InAll in_all)
    : publications_writer(Guid{local_prefix, ids::kSedpPublicationsWriter}, vendor_id),
      subscriptions_writer(Guid{local_prefix, ids::kSedpSubscriptionsWriter}, vendor_id),
      publications_reader(reader::make_sedp_reader(Guid{local_prefix, ids::kSedpPublicationsReader}, vendor_id)),
      subscriptions_reader(reader::make_sedp_reader(Guid{local_prefix, ids::kSedpSubscriptionsReader}, vendor_id)),
      endpoints(kMaxEndpointsPerParticipant, kMaxEndpointsPerParticipant,
                DiscoveredEndpointsCache::kDefaultBytesPerParticipant, in_all),
      local_prefix(local_prefix) {}

void SedpStack::on_participant_discovered(const ParticipantBuiltinTopicData& participant,
                                          std::shared_ptr<ParticipantSources> sources) {
  const GuidPrefix& remote = participant.guid.prefix;
  if (remote == local_prefix) return;
  std::vector<Locator> locators;
  if (const auto locator = spdp::unicast_metatraffic_locator(participant)) locators.push_back(*locator);
  // Every unicast locator it announced speaks for it, not only the one
  // discovery traffic goes to.
  if (!sources) sources = std::make_shared<ParticipantSources>(spdp::announced_unicast_locators(participant));
  const AnnouncedSources judged_by(std::move(sources));
  const std::uint32_t set = participant.builtin_endpoint_set;
  if (set & kPublicationsAnnouncer) {
    publications_reader.reliable_reader().add_writer_proxy(
        remote_writer(participant, ids::kSedpPublicationsWriter, locators, judged_by));
  }
  if (set & kPublicationsDetector) {
    publications_writer.add_reader_proxy(
        remote_reader(remote, ids::kSedpPublicationsReader, locators, judged_by, publications_writer.last_sn()));
  }
  if (set & kSubscriptionsAnnouncer) {
    subscriptions_reader.reliable_reader().add_writer_proxy(
        remote_writer(participant, ids::kSedpSubscriptionsWriter, locators, judged_by));
  }
  if (set & kSubscriptionsDetector) {
    subscriptions_writer.add_reader_proxy(
        remote_reader(remote, ids::kSedpSubscriptionsReader, locators, judged_by, subscriptions_writer.last_sn()));
  }
}

void SedpStack::on_participant_removed(const GuidPrefix& remote) {
  if (remote == local_prefix) return;
  publications_reader.reliable_reader().remove_writer_proxy(Guid{remote, ids::kSedpPublicationsWriter});
  // Announcements a departed reader missed cost nothing: a returning
  // participant is sent them afresh.
  publications_writer.remove_reader_proxy(Guid{remote, ids::kSedpPublicationsReader},
                                          trellic_rtps::reader_proxy::ReaderRemoval::left);
  subscriptions_reader.reliable_reader().remove_writer_proxy(Guid{remote, ids::kSedpSubscriptionsWriter});
  subscriptions_writer.remove_reader_proxy(Guid{remote, ids::kSedpSubscriptionsReader},
                                           trellic_rtps::reader_proxy::ReaderRemoval::left);
  endpoints.remove_participant(remote);
  refused_waiting_.erase(Guid{remote, ids::kSedpPublicationsWriter});
  refused_waiting_.erase(Guid{remote, ids::kSedpSubscriptionsWriter});
}

bool SedpStack::addresses(const ReaderBound& input) { return reader_topic(input) != Topic::None; }

bool SedpStack::addresses(const WriterBound& input) { return by_writer(input.writer_id) != Topic::None; }

std::size_t SedpStack::waiting_bytes_of(const GuidPrefix& remote) const {
  return reorder_bytes_of(publications_reader.reliable_reader(), Guid{remote, ids::kSedpPublicationsWriter}) +
         reorder_bytes_of(subscriptions_reader.reliable_reader(), Guid{remote, ids::kSedpSubscriptionsWriter});
}

namespace {

std::size_t reorder_bytes_in_all(const ReliableReader& reader) {
  std::size_t bytes = 0;
  for (const auto& state : reader.writers()) bytes += state.reorder_bytes;
  return bytes;
}

// A DATA or DATA_FRAG that would wait out of order in a reader: its writer,
// number and size.
struct Waiting {
  Guid writer;
  SequenceNumber sn = 0;
  std::size_t size = 0;
};

std::optional<Waiting> would_wait(const SedpStack& stack, const SubmessageContext& context, const ReaderBound& input) {
  Waiting waiting{.writer = Guid{context.source_prefix, input.writer_id}};
  if (const auto* data = std::get_if<const DataSubmessage*>(&input.body)) {
    waiting.sn = (*data)->writer_sn;
    waiting.size = (*data)->payload.size();
  } else if (const auto* frag = std::get_if<const DataFragSubmessage*>(&input.body)) {
    waiting.sn = (*frag)->writer_sn;
    waiting.size = (*frag)->sample_size;
  } else {
    return std::nullopt;
  }
  const auto& reader = reader_topic(input) == Topic::Publications ? stack.publications_reader.reliable_reader()
                                                                  : stack.subscriptions_reader.reliable_reader();
  const WriterProxyState* state = writer_state(reader, waiting.writer);
  // The next in line is released at once, and one already stored or
  // delivered is not stored again.
  if (state == nullptr || waiting.sn <= state->delivered_up_to + 1 || state->reorder.get(waiting.sn) != nullptr) {
    return std::nullopt;
  }
  return waiting;
}

// The budget an announcement waiting out of order would pass, if any: its
// participant's, counting its cached endpoints and what it has waiting, or
// the one of all participants.
std::optional<Refusal> budget_passed(const SedpStack& stack, const GuidPrefix& sender, std::size_t size) {
  const auto& endpoints = stack.endpoints;
  if (endpoints.bytes_of(sender) + stack.waiting_bytes_of(sender) + size > endpoints.max_bytes_per_participant()) {
    return Refusal::kEndpointBytes;
  }
  const std::size_t waiting_in_all = reorder_bytes_in_all(stack.publications_reader.reliable_reader()) +
                                     reorder_bytes_in_all(stack.subscriptions_reader.reliable_reader());
  if (endpoints.bytes_in_all() + waiting_in_all + size > endpoints.max_bytes_in_all()) {
    return Refusal::kEndpointBytesInAll;
  }
  return std::nullopt;
}

}  // namespace

void SedpStack::handle(const SubmessageContext& context, const ReaderBound& input, RuntimeTime now,
                       SedpEvents& events) {
  const Topic topic = reader_topic(input);
  if (topic == Topic::None) return;
  if (const auto waiting = would_wait(*this, context, input)) {
    if (const auto passed = budget_passed(*this, context.source_prefix, waiting->size)) {
      // Its writer repairs it, refused again while the budget stays spent:
      // counted the first time only.
      SequenceNumber& counted = refused_waiting_[waiting->writer];
      if (waiting->sn > counted) {
        counted = waiting->sn;
        count_refusal(*passed);
      }
      return;
    }
  }
  if (topic == Topic::Publications) {
    auto delivery = publications_reader.handle(context, input, now);
    cache_delivered(
        delivery, [&](const auto& record) { return endpoints.insert_publication(record, now); }, events.publications,
        events.changed_publications);
    for (const auto& gone : delivery.departed) {
      endpoints.remove_publication(gone);
      events.departed_publications.push_back(gone);
    }
  } else {
    auto delivery = subscriptions_reader.handle(context, input, now);
    cache_delivered(
        delivery, [&](const auto& record) { return endpoints.insert_subscription(record, now); },
        events.subscriptions, events.changed_subscriptions);
    for (const auto& gone : delivery.departed) {
      endpoints.remove_subscription(gone);
      events.departed_subscriptions.push_back(gone);
    }
  }
}

bool SedpStack::handle(const SubmessageContext& context, const WriterBound& input, RuntimeTime now) {
  const Topic topic = by_writer(input.writer_id);
  bool started_over = false;
  if (const auto* const* acknack = std::get_if<const trellic_rtps::submessages::AckNackSubmessage*>(&input.body);
      acknack != nullptr && topic != Topic::None) {
    writer::SedpAnnouncementWriter& writer = topic == Topic::Publications
                                                 ? static_cast<writer::SedpAnnouncementWriter&>(publications_writer)
                                                 : subscriptions_writer;
    started_over = restart_forgetful_reader(writer, Guid{context.source_prefix, input.reader_id}, context.sender(),
                                            (*acknack)->reader_sn_state.bitmap_base);
  }
  switch (topic) {
    case Topic::Publications:
      trellic_rtps::submessage_interpreter::feed(publications_writer, context, input, now);
      break;
    case Topic::Subscriptions:
      trellic_rtps::submessage_interpreter::feed(subscriptions_writer, context, input, now);
      break;
    case Topic::None:
      break;
  }
  return started_over;
}


std::expected<Datagrams, WireError> SedpStack::tick(RuntimeTime now) {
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
