#pragma once

// The two SEDP announcement writers: reliable writers that keep the last 256
// announcements of the participant's own publications or subscriptions and
// repeat them to every newly discovered remote SEDP reader.

#include <cstdint>
#include <expected>
#include <span>

#include "crates/rtps/src/discovery_data/publication_data.hpp"
#include "crates/rtps/src/endpoints/reliable_writer.hpp"
#include "crates/rtps/src/discovery_data/subscription_data.hpp"
#include "crates/rtps/src/wire/wire_error.hpp"
#include "crates/rtps/src/wire/wire_types.hpp"

namespace trellic_discovery::sedp::writer {

using trellic_rtps::WireError;
using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::reliable_writer::Datagrams;
using trellic_rtps::reliable_writer::ReliableWriter;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::VendorId;

class SedpPublicationsWriter : public ReliableWriter {
 public:
  SedpPublicationsWriter(const Guid& guid, VendorId vendor_id);

  // Writes the encoded publication; the datagrams reach the readers in step.
  std::expected<Datagrams, WireError> announce(const PublicationBuiltinTopicData& publication);
  // The same with the vendor parameter that carries a shared-memory locator.
  std::expected<Datagrams, WireError> announce_with_shm_locator(const PublicationBuiltinTopicData& publication,
                                                                std::span<const std::uint8_t> shm_locator);

  // Whether the publications reader of the participant has acknowledged every
  // announcement up to and including sn.
  bool acknowledged_by(const trellic_rtps::wire_types::GuidPrefix& participant,
                       trellic_rtps::wire_types::SequenceNumber sn) const;
};

class SedpSubscriptionsWriter : public ReliableWriter {
 public:
  SedpSubscriptionsWriter(const Guid& guid, VendorId vendor_id);

  std::expected<Datagrams, WireError> announce(const SubscriptionBuiltinTopicData& subscription);
};

}  // namespace trellic_discovery::sedp::writer
