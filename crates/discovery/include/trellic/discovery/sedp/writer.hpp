#pragma once

// The two SEDP announcement writers: reliable writers that keep the latest
// announcement of each of the participant's own publications or
// subscriptions (one instance per endpoint GUID) and repeat them to every
// newly discovered remote SEDP reader. An endpoint that leaves is announced
// as disposed and unregistered; the last departures are kept as well, so
// readers that missed one get it as a repair.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::sedp::writer {

using trellic_rtps::WireError;
using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::reliable_writer::Datagrams;
using trellic_rtps::reliable_writer::ReliableWriter;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_rtps::wire_types::VendorId;

// Local endpoints one writer can announce at once.
inline constexpr std::uint64_t kMaxAnnouncedEndpoints = 65536;
// Departures kept for repair; older ones give way.
inline constexpr std::size_t kMaxKeptDepartures = 256;

class SedpAnnouncementWriter : public ReliableWriter {
 public:
  SedpAnnouncementWriter(const Guid& guid, VendorId vendor_id);

  // Announces the endpoint (an encoded announcement); its earlier
  // announcement, if any, leaves the history.
  std::expected<Datagrams, WireError> announce_encoded(const Guid& endpoint, std::span<const std::uint8_t> encoded);
  // Announces the endpoint as disposed and unregistered; its announcement
  // leaves the history. Nothing for an endpoint never announced.
  std::expected<Datagrams, WireError> announce_departure(const Guid& endpoint);
  // ReliableWriter::tick with the departures in their wire form.
  std::expected<Datagrams, WireError> tick(RuntimeTime now);

  // The sequence number of each endpoint's live announcement.
  const std::map<Guid, SequenceNumber>& announced() const { return announced_; }

 private:
  std::expected<Datagrams, WireError> marked(std::expected<Datagrams, WireError> produced) const;

  std::map<Guid, SequenceNumber> announced_;
  std::map<SequenceNumber, Guid> departures_;
};

class SedpPublicationsWriter : public SedpAnnouncementWriter {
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

class SedpSubscriptionsWriter : public SedpAnnouncementWriter {
 public:
  SedpSubscriptionsWriter(const Guid& guid, VendorId vendor_id);

  std::expected<Datagrams, WireError> announce(const SubscriptionBuiltinTopicData& subscription);
};

}  // namespace trellic_discovery::sedp::writer
