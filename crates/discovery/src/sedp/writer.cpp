#include "crates/discovery/src/sedp/writer.hpp"

#include <chrono>

namespace trellic_discovery::sedp::writer {

namespace {

using trellic_rtps::history_cache::HistoryKind;
using trellic_rtps::reliable_writer::ReliableWriterConfig;

// KeepLast 256 (at most 256 samples), heartbeat every 100 ms, mtu 1472,
// fragments of 1344 octets, no readers yet.
ReliableWriterConfig sedp_writer_config(const Guid& guid, VendorId vendor_id) {
  return {
      .guid = guid,
      .reader_proxies = {},
      .heartbeat_period = std::chrono::milliseconds(100),
      .history_kind = HistoryKind::keep_last(256),
      .max_samples = 256,
      .mtu = 1472,
      .fragment_size = 1344,
      .vendor_id = vendor_id,
  };
}

}  // namespace

SedpPublicationsWriter::SedpPublicationsWriter(const Guid& guid, VendorId vendor_id)
    : ReliableWriter(sedp_writer_config(guid, vendor_id)) {}

std::expected<Datagrams, WireError> SedpPublicationsWriter::announce(const PublicationBuiltinTopicData& publication) {
  auto encoded = publication.to_pl_cdr_le();
  if (!encoded) return std::unexpected(encoded.error());
  return write(*encoded);
}

std::expected<Datagrams, WireError> SedpPublicationsWriter::announce_with_shm_locator(
    const PublicationBuiltinTopicData& publication, std::span<const std::uint8_t> shm_locator) {
  auto encoded = publication.to_pl_cdr_le();
  if (!encoded) return std::unexpected(encoded.error());
  if (auto injected = trellic_rtps::publication_data::inject_pid_shm_locator(*encoded, shm_locator); !injected) {
    return std::unexpected(injected.error());
  }
  return write(*encoded);
}

bool SedpPublicationsWriter::acknowledged_by(const trellic_rtps::wire_types::GuidPrefix& participant,
                                             trellic_rtps::wire_types::SequenceNumber sn) const {
  for (const auto& proxy : reader_proxies()) {
    if (proxy.guid.prefix == participant && proxy.acked_sn >= sn) return true;
  }
  return false;
}

SedpSubscriptionsWriter::SedpSubscriptionsWriter(const Guid& guid, VendorId vendor_id)
    : ReliableWriter(sedp_writer_config(guid, vendor_id)) {}

std::expected<Datagrams, WireError> SedpSubscriptionsWriter::announce(
    const SubscriptionBuiltinTopicData& subscription) {
  auto encoded = subscription.to_pl_cdr_le();
  if (!encoded) return std::unexpected(encoded.error());
  return write(*encoded);
}

}  // namespace trellic_discovery::sedp::writer
