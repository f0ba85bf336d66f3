#pragma once

// One DDS domain participant, as programs use it: start and shutdown, local
// writers and readers (register, write, take, destroy), what discovery found,
// and the optional components. Its parts (sockets, discovery state, endpoint
// slots, threads and their locks) belong to its core
// (src/runtime/runtime_core.hpp), which programs never reach; only the
// white-box tests' probe does.
//
// Programs own a runtime through shared references (the C handles). The
// threads use it without owning it: releasing the last reference runs
// shutdown, which joins them, before any part is released.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "trellic/dcps/builtin/builtin_subscriber.hpp"
#include "trellic/dcps/builtin/ignore_filter.hpp"
#include "trellic/dcps/runtime/dcps_error.hpp"
#include "trellic/dcps/runtime/lock_order.hpp"
#include "trellic/dcps/runtime/runtime_config.hpp"
#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "trellic/dcps/slots/sample_framing.hpp"
#include "trellic/discovery/spdp/participants_cache.hpp"
#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::security::stack {
struct SecurityBuiltinStack;
}

namespace trellic_dcps::runtime {

class RuntimeCore;
class RuntimeProbe;

using builtin_subscriber::BuiltinSinks;
using dcps_error::DcpsError;
using participant::IgnoreFilter;
using trellic_discovery::security::stack::SecurityBuiltinStack;
using trellic_discovery::spdp::DiscoveredParticipant;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;

// The optional components: none is installed when the runtime starts.
using SecurityStackRef = std::shared_ptr<OrderedMutex<SecurityBuiltinStack>>;
using IgnoreFilterRef = std::shared_ptr<const IgnoreFilter>;

// The local addresses of the runtime's receiving sockets.
struct BoundLocators {
  Locator spdp_multicast;       // the domain port, joined to the SPDP group
  Locator metatraffic_unicast;  // ephemeral
  Locator user_unicast;         // ephemeral; also sends all user traffic
};

// A local writer's state as its statuses report it.
struct UserWriterStatus {
  std::uint64_t matched_readers = 0;
  IncompatibleQosStatus incompatible_qos;
  std::uint64_t deadline_missed = 0;  // saturates
  std::uint64_t liveliness_lost = 0;  // saturates
};

// A remote reader matched with a local writer after samples went out.
struct LateReader {
  trellic_rtps::wire_types::Guid reader;
  std::uint64_t written_before_match = 0;
  // Matched before and lost (its participant's lease ended), then matched
  // again: written_before_match counts only what it missed while away.
  bool returned = false;
};

// A local reader's state as its statuses report it.
struct UserReaderStatus {
  std::uint64_t matched_writers = 0;
  IncompatibleQosStatus incompatible_qos;
  std::uint64_t deadline_missed = 0;  // saturates
  std::uint64_t alive_count = 0;      // saturates
  std::uint64_t not_alive_count = 0;  // saturates
  // False while a reliable reader's channel is full: it accepts nothing
  // from its writers until the consumer takes.
  bool accepting = true;
};

class DcpsRuntime {
  struct PrivateTag {};

 public:
  // Opens the sockets, builds the discovery state and starts the threads
  // "trlc-recv-spdp-mc", "trlc-recv-meta", "trlc-recv-user" and "trlc-tick".
  // On failure nothing is left behind: sockets are closed and any thread
  // already started is stopped and joined.
  static std::expected<std::shared_ptr<DcpsRuntime>, DcpsError> start(std::uint32_t domain_id,
                                                                      const GuidPrefix& guid_prefix,
                                                                      RuntimeConfig config);

  DcpsRuntime(PrivateTag, std::unique_ptr<RuntimeCore> core);
  DcpsRuntime(const DcpsRuntime&) = delete;
  DcpsRuntime& operator=(const DcpsRuntime&) = delete;
  // Shuts down, then releases the parts.
  ~DcpsRuntime();

  // Sets the stop flag, joins the threads in start order, then announces
  // (once) the departure of every local endpoint and of the participant.
  // Each receive thread sees the flag within its 1 s receive time-out, the
  // tick thread after its current pass and sleep.
  void shutdown();

  // Time since start on the monotonic clock: the "now" of every protocol call.
  RuntimeTime now() const;

  // Local writers. payload: the serialized sample without encapsulation
  // header, framed with the header that names `encapsulation`.
  std::expected<EntityId, DcpsError> register_user_writer(UserWriterConfig config);
  std::expected<void, DcpsError> write_user_sample(const EntityId& writer, std::span<const std::uint8_t> payload,
                                                   EncapsulationId encapsulation = kUserEncapsulationId);
  // Remote readers matched to the writer; 0 for an unknown writer or a poisoned slot.
  std::uint64_t user_writer_matched_count(const EntityId& writer) const;

  // Local readers. Registration hands back the receiving end of the
  // reader's sample channel.
  std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError> register_user_reader(
      UserReaderConfig config);
  // False when the reader is unknown or its slot poisoned. An empty listener
  // clears the one installed. Returns once no call of the previous listener
  // is in flight (other than one this thread is inside of).
  bool set_user_reader_listener(const EntityId& reader, ReaderListener listener);
  // Called by a reader's consumer once a take lifted the pause of its
  // channel: the reader accepts again and its acknowledgements, which ask for
  // what it dropped meanwhile, leave at once.
  void resume_user_reader(const EntityId& reader);
  // Where the program's takes share the user socket with the receive thread
  // (see user_receive_turn.hpp): receives and dispatches what the socket
  // holds, without waiting, unless another thread is doing so. True when it
  // received anything. A listener cannot: on the runtime's own threads and
  // inside a take's receive it returns false at once.
  bool receive_queued_user_traffic();
  // Remote writers matched to the reader; 0 for an unknown reader or a poisoned slot.
  std::uint64_t user_reader_matched_count(const EntityId& reader) const;

  // None for an unknown endpoint or a poisoned slot.
  std::optional<UserWriterStatus> user_writer_status(const EntityId& writer) const;
  std::optional<UserReaderStatus> user_reader_status(const EntityId& reader) const;
  // How many local writers and readers are registered (0 when the map is poisoned).
  std::size_t user_writer_count() const;
  std::size_t user_reader_count() const;

  // Local endpoints that leave: the slot goes and SEDP announces the
  // endpoint as disposed and unregistered. False when there was no such
  // endpoint.
  bool destroy_user_writer(const EntityId& writer);
  bool destroy_user_reader(const EntityId& reader);

  // Endpoint families, the endpoints behind one C handle (see
  // slots/endpoint_families.cpp). Each is known by its first member's id.
  std::expected<EntityId, DcpsError> register_writer_family(UserWriterConfig config);
  // takes_best_effort: a reliable reader that also takes what best-effort
  // writers publish, through best-effort members.
  std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError> register_reader_family(
      UserReaderConfig config, bool takes_best_effort);
  // The family's members, first member first; just `first` when it heads none.
  std::vector<EntityId> reader_family_members(const EntityId& first) const;
  // Destroys every member of the family (see destroy_user_writer) and
  // forgets the family. False when none of them existed.
  bool destroy_writer_family(const EntityId& first);
  bool destroy_reader_family(const EntityId& first);
  // write_user_sample on every member; the first error, after all were tried.
  std::expected<void, DcpsError> write_family_sample(const EntityId& first, std::span<const std::uint8_t> payload,
                                                     EncapsulationId encapsulation = kUserEncapsulationId);
  // Remote readers matched with the family's members whose participant has
  // acknowledged the member's publication announcement and which, when
  // reliable, have acknowledged the member itself: a sample written now is not
  // dropped by a peer that has yet to learn of the writer (a best-effort
  // reader's peer may still be matching it, see
  // family_best_effort_matched_count).
  std::uint64_t family_acknowledged_count(const EntityId& first) const;
  // Remote readers matched with the family's members, whether or not they
  // know the writer yet.
  std::uint64_t family_matched_count(const EntityId& first) const;
  // Those of them that are best effort. Such a reader never answers the
  // writer: only its participant's acknowledgement of the announcement shows
  // that the announcement arrived, not that the reader has matched the
  // writer yet.
  std::uint64_t family_best_effort_matched_count(const EntityId& first) const;
  // Counts what may raise that count: handled acknowledgements of local and
  // SEDP writers, and remote readers matched. wait_for_match_events returns
  // once the count has passed seen, or after timeout; it holds no lock.
  std::uint64_t match_events() const;
  void wait_for_match_events(std::uint64_t seen, std::chrono::nanoseconds timeout) const;
  // Whether a participant first heard from lately (within 2 s), while it
  // was not known, has not settled yet: it is not known yet (some stacks
  // talk SEDP to a newcomer before their announcement reaches it), or the
  // subscriptions it announces are not all taken in and matched yet. Its
  // readers may still be matched with a local writer: a first write waits
  // for them (see unannounced_participants.hpp).
  bool participants_pending() const;
  // The samples written through the family that some matched reliable
  // reader has not acknowledged yet: the most over its members, each of
  // which carries every sample. Best-effort readers are not counted.
  std::uint64_t family_unacknowledged_count(const EntityId& first) const;
  // The samples the family's members gave up for reliable readers that had
  // not acknowledged them (past the silent-reader retention, or gone): once
  // per sample and reader, summed over the members. Those given up for a
  // reader that has come back since count with it among the late readers.
  std::uint64_t family_samples_given_up(const EntityId& first) const;
  // The reliable remote readers matched with the family's members after
  // samples went out, each with the number of samples written before it
  // matched, which it never gets (the writers are volatile); for a reader
  // that was lost and came back (returned), those written while it was away:
  // from the first it had not acknowledged when it was lost.
  std::vector<LateReader> family_late_readers(const EntityId& first) const;

  // What discovery found. A copy of the discovered participants in prefix
  // order; empty when poisoned.
  std::vector<DiscoveredParticipant> discovered_participants() const;
  // Copies of the publications and subscriptions SEDP discovered, in the
  // cache's order; empty when SEDP is poisoned.
  std::vector<trellic_rtps::publication_data::PublicationBuiltinTopicData> discovered_publications() const;
  std::vector<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData> discovered_subscriptions() const;
  // What the participant announces in its beacons; none when the beacon is
  // poisoned.
  std::optional<trellic_rtps::participant_data::ParticipantBuiltinTopicData> participant_data() const;

  // A datagram handled as if it had arrived from source (none: not known) on
  // a metatraffic socket, or on the user socket (answers leave through the
  // user socket before it returns). The receive threads do the same with
  // what they read.
  void dispatch_metatraffic(std::span<const std::uint8_t> datagram,
                            const std::optional<Locator>& source = std::nullopt);
  void dispatch_user_traffic(std::span<const std::uint8_t> datagram,
                             const std::optional<Locator>& source = std::nullopt);

  // The optional components. Installing one replaces the one installed
  // before; the receive paths and the tick pass use it from their next
  // datagram or pass on. The security stack is created here, under the
  // participant's prefix, and shared with the caller.
  SecurityStackRef install_security_stack();
  void install_builtin_sinks(BuiltinSinks sinks);
  void install_ignore_filter(IgnoreFilterRef filter);

  const RuntimeConfig& config() const;
  const GuidPrefix& guid_prefix() const;
  std::uint32_t domain_id() const;
  std::uint16_t domain_port() const;
  BoundLocators bound_locators() const;

 private:
  // The deleter of the shared runtime: releases it, on a thread of its own
  // when called on one of the runtime's threads.
  static void release(DcpsRuntime* runtime);

  // Tests reach the parts through it (trellic/dcps/testing/runtime_probe.hpp).
  friend class RuntimeProbe;

  std::unique_ptr<RuntimeCore> core_;
};

}  // namespace trellic_dcps::runtime
