#pragma once

// The records of local user endpoints: what a program hands to registration,
// and the slot the runtime keeps per endpoint (protocol state, names, QoS,
// status counters). The QoS is one value from configuration to slot to
// announcement.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "trellic/dcps/runtime/runtime_config.hpp"
#include "trellic/dcps/slots/reader_listener.hpp"
#include "trellic/dcps/slots/sample_channel.hpp"
#include "trellic/dcps/slots/user_sample.hpp"
#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/discovery_data/endpoint_qos.hpp"
#include "trellic/rtps/wire/duration.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/types/assignability/type_matcher.hpp"
#include "trellic/types/type_identifier.hpp"

namespace trellic_dcps::runtime {

using trellic_rtps::duration::Duration;
using trellic_rtps::endpoint_qos::EndpointQos;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::reliable_writer::ReliableWriter;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_types::type_identifier::TypeIdentifier;
using trellic_types::type_matcher::TypeConsistencyFlags;

struct QosPolicyCount {
  std::uint32_t policy_id = 0;
  std::int32_t count = 0;  // saturates at 2147483647
  friend bool operator==(const QosPolicyCount&, const QosPolicyCount&) = default;
};

// Failed matches of one endpoint (offered for writers, requested for readers).
struct IncompatibleQosStatus {
  std::int32_t total_count = 0;  // saturates at 2147483647
  std::uint32_t last_policy_id = 0;
  std::vector<QosPolicyCount> policies;  // in the order each policy first failed
};

struct UserWriterConfig {
  std::string topic_name;
  std::string type_name;
  // Reliable unless set otherwise. The reliability is what is announced: the
  // local writer behaves reliably either way.
  EndpointQos qos = trellic_rtps::endpoint_qos::default_qos(true);
  // Absent: the runtime configuration's list.
  std::optional<std::vector<std::int16_t>> data_representations;
  // Discriminator 0 names no type, which turns type matching off.
  TypeIdentifier type_identifier;
  bool keyed = true;  // a writer of a keyed topic (entity kind 0x02) or a keyless one (0x03)
  // Announced as the related entity: the first member of the family a grown
  // member belongs to (endpoint_families.hpp).
  std::optional<Guid> related_entity;
};

struct UserReaderConfig {
  std::string topic_name;
  std::string type_name;
  // Reliable unless set otherwise; the writer-only values are not used.
  EndpointQos qos = trellic_rtps::endpoint_qos::default_qos(true);
  std::optional<std::vector<std::int16_t>> data_representations;
  TypeIdentifier type_identifier;
  // How this reader compares a writer's type with its own.
  TypeConsistencyFlags type_consistency;
  bool keyed = true;  // a reader of a keyed topic (entity kind 0x07) or a keyless one (0x04)
  std::optional<Guid> related_entity;  // as for writers
};

// A zero or infinite duration in a slot's QoS turns its policy off (no
// deadline, lifespan or lease): see wire_duration_to_ns.
struct UserWriterSlot {
  ReliableWriter writer;
  std::string topic_name;
  std::string type_name;
  IncompatibleQosStatus incompatible_qos;
  // Sequence number and write time of each sample that has a lifespan, oldest first.
  std::deque<std::pair<SequenceNumber, RuntimeTime>> lifespan_queue;
  EndpointQos qos;  // as configured, never changed
  std::optional<std::vector<std::int16_t>> data_representations;
  std::optional<RuntimeTime> last_write;
  std::optional<RuntimeTime> last_assert;
  TypeIdentifier type_identifier;
  std::uint64_t deadline_missed = 0;  // saturates
  std::uint64_t liveliness_lost = 0;  // saturates
  // Remote readers counted as incompatible, each once while it stays so.
  std::set<Guid> incompatible_remotes;
  // The sequence number of this writer's publication announcement; a remote
  // participant that acknowledged it knows the writer.
  SequenceNumber announcement_sn = 0;
  std::optional<Guid> related_entity;  // the first member of its family, when grown
};

struct UserReaderSlot {
  sample_channel::Sender<UserSample> sample_tx;
  ReliableReader reader;
  std::string topic_name;
  std::string type_name;
  IncompatibleQosStatus incompatible_qos;
  EndpointQos qos;  // as configured, never changed
  std::optional<RuntimeTime> last_sample;
  TypeIdentifier type_identifier;
  // Shared with the receive path, which calls it after the slot lock is released.
  std::shared_ptr<ReaderListenerCell> listener = std::make_shared<ReaderListenerCell>();
  std::uint64_t deadline_missed = 0;  // saturates
  std::uint64_t alive_count = 0;      // saturates
  std::uint64_t not_alive_count = 0;  // saturates
  // Ownership strength of each matched writer, recorded at matching.
  std::map<Guid, std::int32_t> writer_strengths;
  TypeConsistencyFlags type_consistency;
  bool writer_alive = true;
  // The representations this reader accepts.
  std::vector<std::int16_t> data_representations;
  // Remote writers counted as incompatible, each once while it stays so.
  std::set<Guid> incompatible_remotes;
  // Remote writers refused as the reader matched as many as it may
  // (RuntimeConfig::max_matched_writers), each counted once while it stays
  // refused.
  std::set<Guid> refused_writers;
  std::optional<Guid> related_entity;  // the first member of its family, when grown
};

// Unacknowledged octets one reader may hold a user writer back by: a quarter
// of the receive buffer our sockets ask for, so that a window in flight is
// not dropped there, and large enough that a stream of 64 KiB samples keeps
// more than one acknowledgement's worth on the way.
inline constexpr std::uint64_t kUserWriterWindowBytes = 1024 * 1024;

// The protocol configuration of every local user writer: reliable, 100 ms
// heartbeats, the newest 32 samples (and every one a live reader has not
// acknowledged), 1472-octet datagrams and 1344-octet fragments unless the
// route carries larger ones, and (announced reliable) a window of
// kUserWriterWindowBytes; a writer announced best effort never waits. The
// silent-reader bounds come from runtime; the writers of one runtime share
// silent_reader_budget (none: only the writer's own bound).
trellic_rtps::reliable_writer::ReliableWriterConfig user_writer_protocol_config(
    const Guid& guid, bool reliable, const RuntimeConfig& runtime = RuntimeConfig{},
    std::shared_ptr<trellic_rtps::silent_reader_budget::SilentReaderBudget> silent_reader_budget = nullptr);
// The protocol configuration of every local user reader: acknowledgements at
// once, 256 reordered samples per writer, samples up to max_sample_bytes
// reassembled within the budgets that follow from it, losses counted; a
// best-effort reader delivers what arrives without waiting for repairs.
trellic_rtps::reliable_reader::ReliableReaderConfig user_reader_protocol_config(
    const Guid& guid, bool reliable = true, std::uint64_t max_sample_bytes = kDefaultMaxSampleBytes);

// A new writer's slot, registered at now, without matched readers.
UserWriterSlot make_user_writer_slot(
    const Guid& guid, UserWriterConfig config, RuntimeTime now, const RuntimeConfig& runtime = RuntimeConfig{},
    std::shared_ptr<trellic_rtps::silent_reader_budget::SilentReaderBudget> silent_reader_budget = nullptr);
// A new reader's slot, registered at now, without matched writers; samples
// leave through sample_tx. runtime_representations apply when the
// configuration names none.
UserReaderSlot make_user_reader_slot(const Guid& guid, UserReaderConfig config, RuntimeTime now,
                                     sample_channel::Sender<UserSample> sample_tx,
                                     std::span<const std::int16_t> runtime_representations = {},
                                     std::uint64_t max_sample_bytes = kDefaultMaxSampleBytes);

}  // namespace trellic_dcps::runtime
