/*
 * Impersonates a remote participant purely by sending UDP datagrams from a loopback socket to the
 * runtime's metatraffic unicast locator. announce_participant sends an SPDP beacon. publication
 * and subscription build SEDP records for endpoints whose GUIDs share the forged prefix, and
 * announce wraps such a record in one DATA submessage from the matching SEDP writer. Each
 * announcement kind keeps its own sequence counter unless the caller names a number. Every
 * datagram leaves through send, which paces the stream.
 */
#pragma once

// A participant that exists only as the datagrams a test or benchmark sends
// for it to a runtime's metatraffic socket: its participant announcement
// (every SEDP endpoint, and a user locator where nobody listens unless the
// test names one) and SEDP
// announcements of its endpoints, in order or with chosen sequence numbers.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/transport-udp/udp_transport.hpp"

namespace trellic_dcps::testing {

using runtime::EntityId;
using runtime::GuidPrefix;
using runtime::Locator;
using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_transport_udp::udp_transport::UdpTransport;
namespace ids = trellic_discovery::builtin_entity_ids;

class ForgedParticipant {
 public:
  // The prefix is F0, n, nine zero octets, then 01, so forged participants with different n never
  // share a prefix. The target is read with value(), so the runtime must already have a
  // metatraffic unicast locator. The socket binds loopback port 0, leaving the port to the bind.
  ForgedParticipant(std::uint8_t n, const runtime::DcpsRuntime& runtime)
      : prefix_{{0xF0, n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        target_(runtime.participant_data()->metatraffic_unicast_locator.value()),
        socket_(UdpTransport::bind_v4({127, 0, 0, 1}, 0).value()) {}

  // user_locator: where its endpoints listen for user traffic.
  void announce_participant(const Locator& user_locator = Locator::udp_v4({127, 0, 0, 1}, 9)) {
    trellic_rtps::participant_data::ParticipantBuiltinTopicData data;
    data.guid = {prefix_, {{0, 0, 1}, EntityKind::Participant}};
    data.builtin_endpoint_set = 0x3C3F;
    // Metatraffic is also pointed at loopback port 9 rather than at socket_'s own port, so nothing
    // the runtime sends back to this participant reaches socket_.
    data.metatraffic_unicast_locator = Locator::udp_v4({127, 0, 0, 1}, 9);
    data.default_unicast_locator = user_locator;
    // A 60-second lease.
    data.lease_duration = {60, 0};
    send(trellic_discovery::spdp::SpdpBeacon(data).serialize().value());
  }

  // The 16-bit key fills entity-key octets 1 and 2, high byte first, after a zero octet: key
  // 0x0102 gives {00, 01, 02}.
  Guid endpoint(std::uint16_t key, EntityKind kind) const {
    return {prefix_, {{0, static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)}, kind}};
  }

  // A keyed user writer on the given topic with type name "Probe"; announce it to make the runtime
  // discover it.
  PublicationBuiltinTopicData publication(std::uint16_t key, const std::string& topic) const {
    PublicationBuiltinTopicData data;
    data.endpoint_guid = endpoint(key, EntityKind::UserWriterWithKey);
    data.participant_guid = {prefix_, {{0, 0, 1}, EntityKind::Participant}};
    data.topic_name = topic;
    data.type_name = "Probe";
    data.qos = trellic_rtps::endpoint_qos::default_qos(true);
    return data;
  }

  // The reader counterpart of publication: same GUID layout with a keyed-reader kind, same type
  // name and default QoS.
  SubscriptionBuiltinTopicData subscription(std::uint16_t key, const std::string& topic) const {
    SubscriptionBuiltinTopicData data;
    data.endpoint_guid = endpoint(key, EntityKind::UserReaderWithKey);
    data.participant_guid = {prefix_, {{0, 0, 1}, EntityKind::Participant}};
    data.topic_name = topic;
    data.type_name = "Probe";
    data.qos = trellic_rtps::endpoint_qos::default_qos(true);
    return data;
  }

  // The next announcement of each kind, or one with a chosen sequence number.
  void announce(const PublicationBuiltinTopicData& data) { announce(data, ++publications_sn_); }
  // Pre-increment, so each kind's first automatic announcement is sequence 1. The overloads taking
  // sn leave the counters alone, so mixing both styles can repeat or skip numbers.
  void announce(const SubscriptionBuiltinTopicData& data) { announce(data, ++subscriptions_sn_); }
  void announce(const PublicationBuiltinTopicData& data, SequenceNumber sn) {
    send_data(ids::kSedpPublicationsReader, ids::kSedpPublicationsWriter, sn, data.to_pl_cdr_le().value());
  }
  void announce(const SubscriptionBuiltinTopicData& data, SequenceNumber sn) {
    send_data(ids::kSedpSubscriptionsReader, ids::kSedpSubscriptionsWriter, sn, data.to_pl_cdr_le().value());
  }

  const GuidPrefix& prefix() const { return prefix_; }

 private:
  // One DATA submessage in its own datagram, with the RTPS header carrying the forged prefix. The
  // value() calls assume encoding succeeds.
  void send_data(const EntityId& reader, const EntityId& writer, SequenceNumber sn, std::vector<std::uint8_t> payload) {
    const trellic_rtps::submessages::DataSubmessage data{
        .reader_id = reader, .writer_id = writer, .writer_sn = sn, .payload = trellic_rtps::SharedBytes(payload)};
    const trellic_rtps::wire_types::RtpsHeader header{.guid_prefix = prefix_, .version = {2, 5}, .vendor_id = {1, 16}};
    send(trellic_rtps::datagram::encode_data_datagram(header, {&data, 1}).value());
  }

  // The send result is discarded. Because of the short-circuit, sent_ only counts datagrams of
  // 8192 octets or less. Each larger datagram sleeps 2 ms, and so does every 20th smaller one.
  void send(const std::vector<std::uint8_t>& bytes) {
    (void)socket_.send(target_, bytes);
    // Paced, so that the runtime's socket buffer keeps up.
    if (bytes.size() > 8192 || ++sent_ % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  GuidPrefix prefix_;
  Locator target_;
  UdpTransport socket_;
  // The last automatic sequence number per kind; 0 before the first announcement.
  SequenceNumber publications_sn_ = 0;
  SequenceNumber subscriptions_sn_ = 0;
  std::uint64_t sent_ = 0;
};

}  // namespace trellic_dcps::testing
