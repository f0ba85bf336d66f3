/*
 * Runs the SEDP writer side on top of the reliable writer. Each local endpoint keeps one live
 * announcement in the history, and announced_ records its sequence number; a re-announcement
 * replaces it. A departure writes a key-only sample, drops the endpoint's live sample and joins
 * departures_, which keeps at most kMaxKeptDepartures. Output of departures and of each tick
 * passes through marked. The publication and subscription writers only encode their data before
 * taking the shared announce path.
 */
#include "trellic/discovery/sedp/writer.hpp"

#include <chrono>
#include <utility>

#include "trellic/discovery/departure/departure.hpp"

namespace trellic_discovery::sedp::writer {

namespace {

using trellic_rtps::history_cache::HistoryKind;
using trellic_rtps::reliable_writer::ReliableWriterConfig;

// Room for every live announcement and the kept departures; heartbeat every
// 100 ms, mtu 1472, fragments of 1344 octets, no readers yet. Repairs ask
// for an answer: a local writer waiting for its readers waits for the
// remote participant to acknowledge its announcement.
ReliableWriterConfig sedp_writer_config(const Guid& guid, VendorId vendor_id) {
  // Sized for one live sample per announced endpoint plus the kept departures; both caps are
  // enforced in the announce and departure paths below.
  constexpr std::uint64_t kCapacity = kMaxAnnouncedEndpoints + kMaxKeptDepartures;
  return {
      .guid = guid,
      .reader_proxies = {},
      .heartbeat_period = std::chrono::milliseconds(100),
      .history_kind = HistoryKind::keep_last(kCapacity),
      .max_samples = kCapacity,
      .mtu = 1472,
      .fragment_size = 1344,
      .vendor_id = vendor_id,
      .repairs_ask_for_answer = true,
  };
}

}  // namespace

SedpAnnouncementWriter::SedpAnnouncementWriter(const Guid& guid, VendorId vendor_id)
    : ReliableWriter(sedp_writer_config(guid, vendor_id)) {}

std::expected<Datagrams, WireError> SedpAnnouncementWriter::announce_encoded(const Guid& endpoint,
                                                                             std::span<const std::uint8_t> encoded) {
  // Only a new endpoint counts against the cap. Re-announcing a known one replaces its own sample,
  // so it is let through even at the cap.
  if (!announced_.contains(endpoint) && announced_.size() >= kMaxAnnouncedEndpoints) {
    return std::unexpected(WireError::malformed("too many announced endpoints"));
  }
  auto written = write(encoded);
  if (!written) return written;
  // The earlier sample goes only after the new write succeeded. A failed write returns above and
  // leaves the previous announcement in both history and announced_.
  if (const auto earlier = announced_.find(endpoint); earlier != announced_.end()) history().remove(earlier->second);
  announced_[endpoint] = last_sn();
  // A peer acknowledges the announcement only when asked, and a local writer
  // waiting for its readers waits for that answer: not a whole heartbeat
  // period.
  heartbeat_at_next_tick();
  return written;
}

std::expected<Datagrams, WireError> SedpAnnouncementWriter::announce_departure(const Guid& endpoint) {
  const auto live = announced_.find(endpoint);
  // An endpoint never announced, or already departed, writes nothing and yields an empty set of
  // datagrams.
  if (live == announced_.end()) return Datagrams{};
  const SequenceNumber earlier = live->second;
  // The departure sample is the endpoint GUID alone, serialized as a key under kPidEndpointGuid.
  const auto key = departure::serialized_key(departure::kPidEndpointGuid, endpoint);
  auto written = write(key);
  if (!written) return written;
  history().remove(earlier);
  announced_.erase(live);
  const SequenceNumber sn = last_sn();
  departures_.emplace(sn, endpoint);
  // Past the cap, the departure at the front of departures_ leaves both the history and the map,
  // so no more than kMaxKeptDepartures stay kept.
  if (departures_.size() > kMaxKeptDepartures) {
    history().remove(departures_.begin()->first);
    departures_.erase(departures_.begin());
  }
  return marked(std::move(written));
}

std::expected<Datagrams, WireError> SedpAnnouncementWriter::tick(RuntimeTime now) {
  return marked(ReliableWriter::tick(now));
}

// Errors pass through untouched. Successful output goes to mark_departures with this writer's
// entity id and the kept departures, whether a departure or a tick produced it.
std::expected<Datagrams, WireError> SedpAnnouncementWriter::marked(std::expected<Datagrams, WireError> produced) const {
  if (produced) departure::mark_departures(*produced, guid().entity_id, departure::kPidEndpointGuid, departures_);
  return produced;
}

SedpPublicationsWriter::SedpPublicationsWriter(const Guid& guid, VendorId vendor_id)
    : SedpAnnouncementWriter(guid, vendor_id) {}

std::expected<Datagrams, WireError> SedpPublicationsWriter::announce(const PublicationBuiltinTopicData& publication) {
  auto encoded = publication.to_pl_cdr_le();
  if (!encoded) return std::unexpected(encoded.error());
  return announce_encoded(publication.endpoint_guid, *encoded);
}

std::expected<Datagrams, WireError> SedpPublicationsWriter::announce_with_shm_locator(
    const PublicationBuiltinTopicData& publication, std::span<const std::uint8_t> shm_locator) {
  auto encoded = publication.to_pl_cdr_le();
  if (!encoded) return std::unexpected(encoded.error());
  // A failed injection returns its error before announce_encoded runs, so nothing is written and
  // announced_ is unchanged.
  if (auto injected = trellic_rtps::publication_data::inject_pid_shm_locator(*encoded, shm_locator); !injected) {
    return std::unexpected(injected.error());
  }
  return announce_encoded(publication.endpoint_guid, *encoded);
}

bool SedpPublicationsWriter::acknowledged_by(const trellic_rtps::wire_types::GuidPrefix& participant,
                                             trellic_rtps::wire_types::SequenceNumber sn) const {
  for (const auto& proxy : reader_proxies()) {
    // Any one proxy with that prefix that has acknowledged sn is enough; a participant with no
    // proxy here gives false.
    if (proxy.guid.prefix == participant && proxy.acked_sn >= sn) return true;
  }
  return false;
}

SedpSubscriptionsWriter::SedpSubscriptionsWriter(const Guid& guid, VendorId vendor_id)
    : SedpAnnouncementWriter(guid, vendor_id) {}

std::expected<Datagrams, WireError> SedpSubscriptionsWriter::announce(
    const SubscriptionBuiltinTopicData& subscription) {
  auto encoded = subscription.to_pl_cdr_le();
  if (!encoded) return std::unexpected(encoded.error());
  return announce_encoded(subscription.endpoint_guid, *encoded);
}

}  // namespace trellic_discovery::sedp::writer
