#pragma once

// One DDS domain participant: its configuration, four UDP sockets, discovery
// state, the slots of its local writers and readers, and the four threads
// that drive them.
//
// Programs own a runtime through shared references (the C handles). The
// threads use it without owning it: releasing the last reference runs
// shutdown, which joins them, before any component is released.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "trellic/dcps/builtin/builtin_subscriber.hpp"
#include "trellic/dcps/builtin/ignore_filter.hpp"
#include "trellic/dcps/runtime/dcps_error.hpp"
#include "trellic/dcps/slots/endpoint_families.hpp"
#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "trellic/dcps/slots/matched_readers.hpp"
#include "trellic/dcps/slots/sample_framing.hpp"
#include "trellic/dcps/runtime/runtime_config.hpp"
#include "trellic/discovery/sedp/stack.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/discovery/spdp/participants_cache.hpp"
#include "trellic/discovery/liveliness/wlp.hpp"
#include "trellic/discovery/security/stack.hpp"
#include "trellic/discovery/type_lookup/client.hpp"
#include "trellic/discovery/type_lookup/server.hpp"
#include "trellic/dcps/runtime/lock_order.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/transport-udp/udp_transport.hpp"

namespace trellic_dcps::runtime {

using builtin_subscriber::BuiltinSinks;
using dcps_error::DcpsError;
using participant::IgnoreFilter;
using trellic_discovery::security::stack::SecurityBuiltinStack;
using trellic_discovery::type_lookup::client::TypeLookupClient;
using trellic_discovery::type_lookup::server::TypeLookupServer;
using trellic_discovery::sedp::stack::SedpStack;
using trellic_discovery::spdp::DiscoveredParticipant;
using trellic_discovery::spdp::DiscoveredParticipantsCache;
using trellic_discovery::spdp::SpdpBeacon;
using trellic_discovery::wlp::WlpEndpoint;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_transport_udp::udp_transport::UdpTransport;

using WriterSlotRef = std::shared_ptr<OrderedMutex<UserWriterSlot>>;
using ReaderSlotRef = std::shared_ptr<OrderedMutex<UserReaderSlot>>;
// Ordered by entity id: key octets, then the kind octet.
using WriterSlotMap = std::map<EntityId, WriterSlotRef>;
using ReaderSlotMap = std::map<EntityId, ReaderSlotRef>;
using ShmLocatorMap = std::map<EntityId, std::vector<std::uint8_t>>;
// The optional components: none is installed when the runtime starts.
using SecurityStackRef = std::shared_ptr<OrderedMutex<SecurityBuiltinStack>>;
using IgnoreFilterRef = std::shared_ptr<const IgnoreFilter>;

// The local endpoints of each topic, in entity-id order: matching after an
// SEDP delivery runs for the topics concerned only.
struct LocalTopics {
  std::map<std::string, std::vector<EntityId>> writers;
  std::map<std::string, std::vector<EntityId>> readers;
};

// Wakes whoever waits for a handled acknowledgement. (Matches need none: the
// C wait functions poll the matched count.)
struct Notify {
  std::mutex mutex;
  std::condition_variable condition;
  // Counts notifications, so that a waiter misses none that came after it
  // last looked; waking costs nothing while nobody waits.
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint32_t> waiters{0};

  void notify_all() {
    generation.fetch_add(1);
    if (waiters.load() == 0) return;
    { std::lock_guard<std::mutex> hold(mutex); }
    condition.notify_all();
  }
  // Returns once a notification after generation seen has come, or after timeout.
  void wait_after(std::uint64_t seen, std::chrono::nanoseconds timeout) {
    waiters.fetch_add(1);
    {
      std::unique_lock<std::mutex> hold(mutex);
      condition.wait_for(hold, timeout, [&] { return generation.load() != seen; });
    }
    waiters.fetch_sub(1);
  }
};

// The four sockets, in the order start opens them.
struct RuntimeSockets {
  UdpTransport spdp_multicast_rx;  // domain port, joined to the SPDP group
  UdpTransport metatraffic_rx;     // ephemeral; the announced metatraffic unicast locator
  UdpTransport user_socket;        // ephemeral; receives and sends all user traffic
  UdpTransport multicast_tx;       // ephemeral, never read; beacons, SEDP, liveliness
};

// How long a remote writer that left stays matched with the local readers
// (see remote_removal.cpp).
inline constexpr std::chrono::milliseconds kDepartedWriterGrace{200};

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

  DcpsRuntime(PrivateTag, std::uint32_t domain_id, std::uint16_t domain_port, const GuidPrefix& guid_prefix,
              RuntimeConfig config, RuntimeSockets sockets,
              trellic_rtps::participant_data::ParticipantBuiltinTopicData own_data);
  DcpsRuntime(const DcpsRuntime&) = delete;
  DcpsRuntime& operator=(const DcpsRuntime&) = delete;
  // Shuts down, then releases the components.
  ~DcpsRuntime();

  // Sets the stop flag, joins the threads in start order, then announces
  // (once) the departure of every local endpoint and of the participant.
  // Each receive thread sees the flag within its 1 s receive time-out, the
  // tick thread after its current pass and sleep.
  void shutdown();
  // Sets the stop flag only.
  void request_stop();

  // Time since start on the monotonic clock: the "now" of every protocol call.
  RuntimeTime now() const;

  // Local writers and readers (see user_writers.cpp and runtime_lookups.cpp).
  std::expected<EntityId, DcpsError> register_user_writer(UserWriterConfig config);
  std::expected<void, DcpsError> announce_publication(
      const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication);
  // payload: the serialized sample without encapsulation header, framed
  // with the header that names `encapsulation`.
  std::expected<void, DcpsError> write_user_sample(const EntityId& writer, std::span<const std::uint8_t> payload,
                                                   EncapsulationId encapsulation = kUserEncapsulationId);
  // Sends what every writer holds back for a shared datagram (at shutdown).
  void send_held_samples();
  // Remote readers matched to the writer; 0 for an unknown writer or a poisoned slot.
  std::uint64_t user_writer_matched_count(const EntityId& writer) const;

  // A new share of the slot, or none (also when the map is poisoned).
  WriterSlotRef writer_slot(const EntityId& id) const;
  ReaderSlotRef reader_slot(const EntityId& id) const;
  // Every slot in entity-id order; empty when the map is poisoned.
  std::vector<std::pair<EntityId, WriterSlotRef>> writer_slots_snapshot() const;
  std::vector<std::pair<EntityId, ReaderSlotRef>> reader_slots_snapshot() const;
  // A copy of the discovered participants in prefix order; empty when poisoned.
  std::vector<DiscoveredParticipant> discovered_participants() const;
  // Copies of the publications and subscriptions SEDP discovered, in the
  // cache's order; empty when SEDP is poisoned.
  std::vector<trellic_rtps::publication_data::PublicationBuiltinTopicData> discovered_publications() const;
  std::vector<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData> discovered_subscriptions() const;
  // What the participant announces in its beacons; none when the beacon is
  // poisoned.
  std::optional<trellic_rtps::participant_data::ParticipantBuiltinTopicData> participant_data() const;
  std::optional<std::vector<std::uint8_t>> shm_locator(const EntityId& writer) const;

  // Matches one local endpoint against the discovered endpoints of its topic.
  void match_local_writer_against_cache(const EntityId& writer);
  void match_local_reader_against_cache(const EntityId& reader);
  // After SEDP delivered announcements: matches the local writers of the
  // topics that new or updated subscriptions name, then the local readers
  // of the topics that publications name.
  void match_local_endpoints_of_topics(const std::set<std::string>& writer_topics,
                                       const std::set<std::string>& reader_topics);

  // Local readers (see user_readers.cpp). Registration hands back the
  // receiving end of the reader's sample channel.
  std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError> register_user_reader(
      UserReaderConfig config);
  std::expected<void, DcpsError> announce_subscription(
      const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription);
  // False when the reader is unknown or its slot poisoned. An empty listener
  // clears the one installed. Returns once no call of the previous listener
  // is in flight (other than one this thread is inside of).
  bool set_user_reader_listener(const EntityId& reader, ReaderListener listener);

  // Remote participants and endpoints that left (remote_removal.cpp).
  // Forgets a participant: its cache entry, its SEDP proxies and cached
  // endpoints, and every proxy of its endpoints in the local writers and
  // readers.
  void remove_participant(const GuidPrefix& prefix);
  // Removes every participant whose lease has passed at now.
  void expire_participants(RuntimeTime now);
  // Unmatches remote endpoints that SEDP announced as gone: subscriptions
  // from the local writers at once, publications from the local readers
  // after kDepartedWriterGrace (see unmatch_departed_writers_due).
  void unmatch_departed_endpoints(std::span<const trellic_rtps::wire_types::Guid> publications,
                                  std::span<const trellic_rtps::wire_types::Guid> subscriptions);
  // Unmatches the departed remote writers whose grace has passed at now.
  void unmatch_departed_writers_due(RuntimeTime now);
  // First contact: sends the participant's announcement at once to a newly
  // discovered participant's metatraffic unicast locator (else its default
  // unicast locator), so that it need not wait for the next beacon.
  void answer_new_participant(const trellic_rtps::participant_data::ParticipantBuiltinTopicData& participant);

  // Local endpoints that leave (departures.cpp): the slot goes and SEDP
  // announces the endpoint as disposed and unregistered. False when there
  // was no such endpoint.
  bool destroy_user_writer(const EntityId& writer);
  bool destroy_user_reader(const EntityId& reader);

  // The optional components. Installing one replaces the one installed
  // before; the receive paths and the tick pass use it from their next
  // datagram or pass on. The security stack is created here, under the
  // participant's prefix, and shared with the caller.
  SecurityStackRef install_security_stack();
  void install_builtin_sinks(BuiltinSinks sinks);
  void install_ignore_filter(IgnoreFilterRef filter);
  // Shared copies of what is installed, or none (also when the slot is
  // poisoned). The slot's lock is held only while copying.
  SecurityStackRef security_builtin_snapshot() const;
  std::optional<BuiltinSinks> builtin_sinks_snapshot() const;
  IgnoreFilterRef ignore_filter_snapshot() const;

  // The next entity key value (the counter starts at 1; writers and readers share it).
  std::uint32_t take_entity_key() { return next_entity_key_.fetch_add(1, std::memory_order_relaxed); }

  const RuntimeConfig& config() const { return config_; }
  const GuidPrefix& guid_prefix() const { return guid_prefix_; }
  std::uint32_t domain_id() const { return domain_id_; }
  std::uint16_t domain_port() const { return domain_port_; }
  const RuntimeSockets& sockets() const { return sockets_; }
  const std::atomic<bool>& stop_flag() const { return stop_flag_; }

  OrderedMutex<DiscoveredParticipantsCache>& participants() { return participants_; }
  OrderedMutex<SedpStack>& sedp() { return sedp_; }
  OrderedMutex<WlpEndpoint>& wlp() { return wlp_; }
  OrderedMutex<SpdpBeacon>& beacon() { return beacon_; }
  OrderedRwLock<WriterSlotMap>& user_writers() { return user_writers_; }
  OrderedRwLock<ReaderSlotMap>& user_readers() { return user_readers_; }
  OrderedRwLock<ShmLocatorMap>& shm_locators() { return shm_locators_; }
  Notify& ack_notify() { return ack_notify_; }
  OrderedMutex<TypeLookupServer>& type_lookup_server() { return type_lookup_server_; }
  OrderedMutex<TypeLookupClient>& type_lookup_client() { return type_lookup_client_; }
  OrderedMutex<std::vector<std::thread>>& thread_handles() { return thread_handles_; }

 private:
  void index_local_endpoint(const std::string& topic, const EntityId& id, bool is_writer);
  void unindex_local_endpoint(const EntityId& id, bool is_writer);
  // At shutdown, once: every local endpoint through SEDP, then the
  // participant through SPDP, announced as gone.
  void announce_departure();
  // The SEDP departure of one local endpoint, sent.
  void announce_endpoint_departure(const trellic_rtps::wire_types::Guid& endpoint, bool is_writer);

  RuntimeConfig config_;
  std::chrono::steady_clock::time_point start_time_;
  // The components below each sit behind a lock of their own, and a thread
  // holds at most one of them at a time (see runtime/lock_order.hpp, which
  // checks it in debug builds). The sockets and the atomics need no lock.
  RuntimeSockets sockets_;
  mutable OrderedMutex<DiscoveredParticipantsCache> participants_{"participants"};
  mutable OrderedMutex<SedpStack> sedp_;
  mutable OrderedRwLock<WriterSlotMap> user_writers_{"user_writers"};
  mutable OrderedRwLock<ShmLocatorMap> shm_locators_{"shm_locators"};
  mutable OrderedRwLock<ReaderSlotMap> user_readers_{"user_readers"};
  OrderedRwLock<LocalTopics> local_topics_{"local_topics"};
  OrderedMutex<WlpEndpoint> wlp_;
  std::atomic<bool> stop_flag_{false};
  Notify ack_notify_;
  mutable OrderedMutex<SpdpBeacon> beacon_;
  OrderedMutex<std::vector<std::thread>> thread_handles_{"thread_handles"};
  OrderedMutex<TypeLookupServer> type_lookup_server_{"type_lookup_server"};
  OrderedMutex<TypeLookupClient> type_lookup_client_{"type_lookup_client"};
  mutable OrderedMutex<SecurityStackRef> security_stack_{"security_stack slot"};
  mutable OrderedMutex<std::optional<BuiltinSinks>> builtin_sinks_{"builtin_sinks slot"};
  mutable OrderedMutex<IgnoreFilterRef> ignore_filter_{"ignore_filter slot"};
  GuidPrefix guid_prefix_;
  std::uint32_t domain_id_;
  std::uint16_t domain_port_;
  std::atomic<std::uint32_t> next_entity_key_{1};
  std::atomic<bool> departed_{false};

 public:
  // Endpoint families, the endpoints behind one C handle (see
  // slots/endpoint_families.cpp). Each is known by its first member's id.
  std::expected<EntityId, DcpsError> register_writer_family(UserWriterConfig config);
  // takes_best_effort: a reliable reader that also takes what best-effort
  // writers publish, through best-effort members.
  std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError> register_reader_family(
      UserReaderConfig config, bool takes_best_effort);
  // The family's members, first member first; just `first` when it heads none.
  std::vector<EntityId> writer_family_members(const EntityId& first) const;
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
  // dropped by a peer that has yet to learn of the writer.
  std::uint64_t family_acknowledged_count(const EntityId& first) const;
  std::uint64_t user_writer_acknowledged_count(const EntityId& writer) const;
  // Adds the members that the discovered endpoints of these topics need.
  void grow_families(const std::set<std::string>& writer_topics, const std::set<std::string>& reader_topics);
  // The local readers matched with each remote writer.
  MatchedReaders& matched_readers() { return matched_readers_; }

 private:
  std::expected<EntityId, DcpsError> register_reader_into(UserReaderConfig config,
                                                          sample_channel::Sender<UserSample> sample_tx);
  // A reader's sample channel, within the configured bounds.
  std::pair<sample_channel::Sender<UserSample>, sample_channel::Receiver<UserSample>> new_reader_channel() const;
  void grow_writer_family(const EntityId& first);
  // The local writers or readers of the topic, in entity-id order.
  std::vector<EntityId> local_endpoints_of(const std::string& topic, bool writers);
  void grow_reader_family(const EntityId& first);

  mutable OrderedMutex<EndpointFamilies> families_{"endpoint_families"};
  // One family grows at a time; held across the registration of new members
  // (never while a runtime lock is held).
  std::mutex family_growth_;
  // Remote writers (by GUID) and participants (by prefix, every writer of
  // theirs) to unmatch from the local readers once due. A leaf lock.
  struct DepartedWriters {
    std::mutex mutex;
    std::vector<std::pair<RuntimeTime, std::variant<trellic_rtps::wire_types::Guid, GuidPrefix>>> due;
  };
  DepartedWriters departed_writers_;
  MatchedReaders matched_readers_;
};

}  // namespace trellic_dcps::runtime
