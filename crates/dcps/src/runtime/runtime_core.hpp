#pragma once

// What a participant runtime is made of: its configuration, its UDP
// sockets, discovery state, the slots of its local writers and readers, the
// optional components, and the five threads that drive them, each component
// behind a lock of its own. DcpsRuntime (trellic/dcps/runtime/runtime.hpp)
// owns one and offers programs its operations; the receive paths and the
// tick thread are handed it and work on its parts directly.
//
// The threads use the core without owning it: releasing the runtime runs
// shutdown, which joins them, before any component is released.

#include <array>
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
#include "slots/endpoint_families.hpp"
#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "matching/remote_matching.hpp"
#include "receive/user_receive_turn.hpp"
#include "runtime/unannounced_participants.hpp"
#include "slots/matched_readers.hpp"
#include "trellic/dcps/slots/sample_framing.hpp"
#include "trellic/dcps/runtime/runtime.hpp"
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

using trellic_discovery::type_lookup::client::TypeLookupClient;
using trellic_discovery::type_lookup::server::TypeLookupServer;
using trellic_discovery::sedp::stack::SedpStack;
using trellic_discovery::spdp::DiscoveredParticipantsCache;
using trellic_discovery::spdp::SpdpBeacon;
using trellic_discovery::wlp::WlpEndpoint;
using trellic_transport_udp::udp_transport::UdpTransport;

using WriterSlotRef = std::shared_ptr<OrderedMutex<UserWriterSlot>>;
using ReaderSlotRef = std::shared_ptr<OrderedMutex<UserReaderSlot>>;
// Ordered by entity id: key octets, then the kind octet.
using WriterSlotMap = std::map<EntityId, WriterSlotRef>;
using ReaderSlotMap = std::map<EntityId, ReaderSlotRef>;
using ShmLocatorMap = std::map<EntityId, std::vector<std::uint8_t>>;

// The local endpoints of each topic, in entity-id order: matching after an
// SEDP delivery runs for the topics concerned only.
struct LocalTopics {
  std::map<std::string, std::vector<EntityId>> writers;
  std::map<std::string, std::vector<EntityId>> readers;
};

// Wakes whoever waits for a handled acknowledgement or a new match: a write
// held back by a full window, and a wait for matched readers.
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

// The sockets, in the order start opens them.
struct RuntimeSockets {
  // The domain port, joined to the SPDP group; without a route for
  // multicast, a unicast discovery port (runtime/unicast_discovery.hpp).
  UdpTransport spdp_multicast_rx;
  UdpTransport metatraffic_rx;     // ephemeral; the announced metatraffic unicast locator
  UdpTransport user_socket;        // ephemeral; receives and sends all user traffic
  UdpTransport multicast_tx;       // ephemeral, never read; beacons, SEDP, liveliness
  // The user multicast port, joined to the group that the participant
  // announces as its default multicast locator: one datagram of a writer
  // reaches every local reader behind it. Absent when it could not be bound
  // (then no multicast locator is announced).
  std::optional<UdpTransport> user_multicast_rx;
  // Where beacons, liveliness pulses and the departure go: the SPDP group at
  // the domain port, or without multicast the unicast discovery ports.
  std::vector<Locator> spdp_destinations;
  bool multicast = true;
};

// How long a remote writer that left stays matched with the local readers
// (see remote_removal.cpp).
inline constexpr std::chrono::milliseconds kDepartedWriterGrace{200};

class RuntimeCore {
 public:
  // Opens the sockets and builds the discovery state; no thread runs yet.
  static std::expected<std::unique_ptr<RuntimeCore>, DcpsError> open(std::uint32_t domain_id,
                                                                     const GuidPrefix& guid_prefix,
                                                                     RuntimeConfig config);

  RuntimeCore(std::uint32_t domain_id, std::uint16_t domain_port, const GuidPrefix& guid_prefix, RuntimeConfig config,
              RuntimeSockets sockets, trellic_rtps::participant_data::ParticipantBuiltinTopicData own_data);
  RuntimeCore(const RuntimeCore&) = delete;
  RuntimeCore& operator=(const RuntimeCore&) = delete;
  ~RuntimeCore();

  // Starts the five threads. When one cannot be started, those already
  // started are stopped and joined.
  std::expected<void, DcpsError> start_threads();
  // Whether the calling thread is one of this core's threads.
  bool on_own_thread() const;
  // See DcpsRuntime::shutdown.
  void shutdown();
  // Sets the stop flag only.
  void request_stop();
  bool stop_requested() const { return stop_flag_.load(std::memory_order_relaxed); }

  RuntimeTime now() const;

  // Local writers and readers (user_writers.cpp, user_readers.cpp).
  std::expected<EntityId, DcpsError> register_user_writer(UserWriterConfig config);
  std::expected<void, DcpsError> announce_publication(
      const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication);
  std::expected<void, DcpsError> write_user_sample(const EntityId& writer, std::span<const std::uint8_t> payload,
                                                   EncapsulationId encapsulation = kUserEncapsulationId);
  // Sends what every writer holds back for a shared datagram (at shutdown).
  void send_held_samples();
  std::uint64_t user_writer_matched_count(const EntityId& writer) const;
  std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError> register_user_reader(
      UserReaderConfig config);
  std::expected<void, DcpsError> announce_subscription(
      const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription);
  bool set_user_reader_listener(const EntityId& reader, ReaderListener listener);

  // A new share of the slot, or none (also when the map is poisoned).
  WriterSlotRef writer_slot(const EntityId& id) const;
  ReaderSlotRef reader_slot(const EntityId& id) const;
  // Every slot in entity-id order; empty when the map is poisoned.
  std::vector<std::pair<EntityId, WriterSlotRef>> writer_slots_snapshot() const;
  std::vector<std::pair<EntityId, ReaderSlotRef>> reader_slots_snapshot() const;
  // The same into a list the caller keeps, whose storage is reused: a caller
  // that takes one on every pass allocates nothing once it has room.
  void writer_slots_snapshot(std::vector<std::pair<EntityId, WriterSlotRef>>& into) const;
  void reader_slots_snapshot(std::vector<std::pair<EntityId, ReaderSlotRef>>& into) const;
  // Copies out of the discovery state (runtime_lookups.cpp).
  std::vector<DiscoveredParticipant> discovered_participants() const;
  std::vector<trellic_rtps::publication_data::PublicationBuiltinTopicData> discovered_publications() const;
  std::vector<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData> discovered_subscriptions() const;
  std::optional<trellic_rtps::participant_data::ParticipantBuiltinTopicData> participant_data() const;
  std::optional<std::vector<std::uint8_t>> shm_locator(const EntityId& writer) const;

  // Matches one local endpoint against the discovered endpoints of its topic.
  void match_local_writer_against_cache(const EntityId& writer);
  void match_local_reader_against_cache(const EntityId& reader);
  // After SEDP cached new or changed announcements (by endpoint GUID): each
  // subscription, with the other members of its family, against the local
  // writers of its topic, then each publication, likewise with its family,
  // against the local readers of its topic. Nothing else is matched again.
  void match_announced_endpoints(std::span<const trellic_rtps::wire_types::Guid> publications,
                                 std::span<const trellic_rtps::wire_types::Guid> subscriptions);
  // Every cached endpoint of one remote participant, as above.
  void match_endpoints_of(const GuidPrefix& remote);
  // The participant announced itself anew: its first announcement since it
  // was forgotten (its writers may still wait out kDepartedWriterGrace), or
  // its announcements numbered from the start again (a restart under its old
  // prefix, within its lease). The local and SEDP readers learn from each of
  // its writers' next own traffic whether it goes on or starts a new life
  // (remote_removal.cpp).
  void note_participant_renewed(const GuidPrefix& remote);
  // The remote participant owns an endpoint matched with one of ours: no
  // newcomer displaces it from the participants cache.
  void mark_delivering(const GuidPrefix& remote);

  // Remote participants and endpoints that left (remote_removal.cpp).
  // Forgets a participant: its cache entry, its SEDP proxies and cached
  // endpoints, and every proxy of its endpoints in the local writers and
  // readers; removal says whether its readers were lost (what they had not
  // acknowledged is given up) or left.
  void remove_participant(const GuidPrefix& prefix, trellic_rtps::reader_proxy::ReaderRemoval removal);
  // Removes every participant whose lease has passed at now.
  void expire_participants(RuntimeTime now);
  // Unmatches remote endpoints that SEDP announced as gone: subscriptions
  // from the local writers at once, publications from the local readers
  // after kDepartedWriterGrace (see unmatch_departed_writers_due).
  void unmatch_departed_endpoints(std::span<const trellic_rtps::wire_types::Guid> publications,
                                  std::span<const trellic_rtps::wire_types::Guid> subscriptions);
  // Unmatches the departed remote writers whose grace has passed at now.
  void unmatch_departed_writers_due(RuntimeTime now);
  // First contact (participant_contact.cpp). Answers an announcement of a
  // participant that has not answered yet with ours, sent to its metatraffic
  // unicast locator (else its default unicast locator), within the cache's
  // bound on answers, so that it need not wait for the next beacon; with a
  // first_contact_answer_delay, that long after, from the tick
  // (send_held_first_contact_answers). A participant new to the cache
  // (first heard, or back after its lease ended) is answered again
  // kFirstContactFollowUps after that while it has not answered: a peer
  // that has just continued from a stop may still hold us as known when
  // the first answer comes and let us go at its next lease check, to learn
  // us again only from our next beacon.
  void answer_first_contact(const trellic_rtps::participant_data::ParticipantBuiltinTopicData& participant,
                            bool new_participant);
  static constexpr std::array<std::chrono::milliseconds, 3> kFirstContactFollowUps{
      std::chrono::milliseconds(100), std::chrono::milliseconds(400), std::chrono::milliseconds(1000)};
  // Held answers at most: the follow-ups of every participant the cache
  // holds.
  static constexpr std::size_t kMaxHeldFollowUps =
      trellic_discovery::spdp::DiscoveredParticipantsCache::kMaxParticipants * kFirstContactFollowUps.size();
  void send_held_first_contact_answers(RuntimeTime now);
  // The participant sent to our discovery endpoints: one that was muted is
  // sent to again.
  void heard_from(const GuidPrefix& prefix);
  // Participants heard from that a first write waits for
  // (participants_pending.cpp): discovery traffic that the address rule
  // admits notes the participant it names when that one is not known yet, and
  // the announcement that makes one known notes it too, each with the
  // address it came from; DcpsRuntime::participants_pending.
  void note_sender(const GuidPrefix& prefix, const std::optional<Locator>& from);
  void note_newcomer(const GuidPrefix& prefix, const std::optional<Locator>& from);
  bool participants_pending() const;
  // Metatraffic datagrams being handled, each counted from its decoding to
  // the matching of what SEDP delivered from it.
  std::atomic<std::uint32_t>& metatraffic_in_flight() { return metatraffic_in_flight_; }
  // Sends nothing more to participants that never answered while our SEDP
  // heartbeats to them backed off to their longest interval.
  void mute_silent_participants();
  // Held while an announcement is stored and a new participant's SEDP
  // proxies are added (see announcements_in_order_).
  std::mutex& announcements_in_order() { return announcements_in_order_; }

  // Local endpoints that leave (departures.cpp).
  bool destroy_user_writer(const EntityId& writer);
  bool destroy_user_reader(const EntityId& reader);

  // The optional components (optional_components.cpp). Each slot's lock is
  // held only while a shared reference is put in or copied out.
  SecurityStackRef install_security_stack();
  void install_builtin_sinks(BuiltinSinks sinks);
  void install_ignore_filter(IgnoreFilterRef filter);
  SecurityStackRef security_builtin_snapshot() const;
  std::optional<BuiltinSinks> builtin_sinks_snapshot() const;
  IgnoreFilterRef ignore_filter_snapshot() const;

  // The next entity key value (the counter starts at 1; writers and readers share it).
  std::uint32_t take_entity_key() { return next_entity_key_.fetch_add(1, std::memory_order_relaxed); }

  // Endpoint families (slots/endpoint_families.cpp).
  std::expected<EntityId, DcpsError> register_writer_family(UserWriterConfig config);
  std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError> register_reader_family(
      UserReaderConfig config, bool takes_best_effort);
  std::vector<EntityId> writer_family_members(const EntityId& first) const;
  // The same into ids, reusing its memory.
  void writer_family_members(const EntityId& first, std::vector<EntityId>& ids) const;
  std::vector<EntityId> reader_family_members(const EntityId& first) const;
  bool destroy_writer_family(const EntityId& first);
  bool destroy_reader_family(const EntityId& first);
  std::expected<void, DcpsError> write_family_sample(const EntityId& first, std::span<const std::uint8_t> payload,
                                                     EncapsulationId encapsulation = kUserEncapsulationId);
  std::uint64_t family_acknowledged_count(const EntityId& first) const;
  std::uint64_t user_writer_acknowledged_count(const EntityId& writer) const;
  std::uint64_t family_matched_count(const EntityId& first, bool best_effort_only = false) const;
  std::uint64_t family_unacknowledged_count(const EntityId& first) const;
  std::uint64_t user_writer_unacknowledged_count(const EntityId& writer) const;
  std::uint64_t family_samples_given_up(const EntityId& first) const;
  std::vector<LateReader> family_late_readers(const EntityId& first) const;
  // Adds the members that the endpoints just announced need: subscriptions
  // to local writers' families, publications to local readers'.
  void grow_families(const AnnouncedKinds& subscriptions, const AnnouncedKinds& publications);

  const RuntimeConfig& config() const { return config_; }
  const GuidPrefix& guid_prefix() const { return guid_prefix_; }
  std::uint32_t domain_id() const { return domain_id_; }
  std::uint16_t domain_port() const { return domain_port_; }
  const RuntimeSockets& sockets() const { return sockets_; }

  // The components the receive paths and the tick pass work on.
  OrderedMutex<DiscoveredParticipantsCache>& participants() { return participants_; }
  OrderedMutex<SedpStack>& sedp() { return sedp_; }
  OrderedMutex<WlpEndpoint>& wlp() { return wlp_; }
  OrderedMutex<SpdpBeacon>& beacon() { return beacon_; }
  Notify& ack_notify() { return ack_notify_; }
  MatchedReaders& matched_readers() { return matched_readers_; }
  OrderedMutex<TypeLookupServer>& type_lookup_server() { return type_lookup_server_; }
  OrderedMutex<TypeLookupClient>& type_lookup_client() { return type_lookup_client_; }
  UserReceiveTurn& user_receive_turn() { return user_receive_turn_; }

 private:
  friend class RuntimeProbe;

  void index_local_endpoint(const std::string& topic, const EntityId& id, bool is_writer);
  void unindex_local_endpoint(const EntityId& id, bool is_writer);
  // At shutdown, once: every local endpoint through SEDP, then the
  // participant through SPDP, announced as gone.
  void announce_departure();
  // The SEDP departure of one local endpoint, sent.
  void announce_endpoint_departure(const trellic_rtps::wire_types::Guid& endpoint, bool is_writer);
  // One beacon, serialized and sent under the beacon's lock.
  void send_beacon_to(const Locator& target);
  std::expected<EntityId, DcpsError> register_reader_into(UserReaderConfig config,
                                                          sample_channel::Sender<UserSample> sample_tx);
  // A reader's sample channel, within the configured bounds.
  std::pair<sample_channel::Sender<UserSample>, sample_channel::Receiver<UserSample>> new_reader_channel() const;
  // Against the endpoints announced (none: every cached one of its topic).
  void grow_writer_family(const EntityId& first,
                          const std::vector<std::pair<std::string, MemberKind>>* announced = nullptr);
  void grow_reader_family(const EntityId& first,
                          const std::vector<std::pair<std::string, MemberKind>>* announced = nullptr);
  // The local writers or readers of the topic, in entity-id order.
  std::vector<EntityId> local_endpoints_of(const std::string& topic, bool writers);
  // One local endpoint (of the family headed by family_first) against
  // discovered candidates of its topic, in order; reader_families and
  // writer_families hold the announced members of the candidates' families.
  void match_writer_with(const EntityId& writer, const WriterSlotRef& slot_ref, const CandidateFilter& names,
                         const EntityId& family_first,
                         std::vector<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData> candidates,
                         const std::map<trellic_rtps::wire_types::Guid, std::vector<FamilyMember>>& reader_families);
  void match_reader_with(const EntityId& reader, const ReaderSlotRef& slot_ref, const CandidateFilter& names,
                         const EntityId& family_first,
                         std::vector<trellic_rtps::publication_data::PublicationBuiltinTopicData> candidates,
                         const std::map<trellic_rtps::wire_types::Guid, std::vector<FamilyMember>>& writer_families);

  RuntimeConfig config_;
  // What the user writers together keep for silent readers.
  std::shared_ptr<trellic_rtps::silent_reader_budget::SilentReaderBudget> silent_reader_budget_ =
      std::make_shared<trellic_rtps::silent_reader_budget::SilentReaderBudget>(
          config_.silent_reader_retention_total_bytes);
  std::chrono::steady_clock::time_point start_time_;
  // The lock rule. Each component below sits behind a lock of its own, and a
  // thread holds at most one of them at a time: whatever a component
  // produces under its lock is collected, the lock is released, and only
  // then is the next component's lock taken or the datagrams sent. A slot of
  // an optional component is released before the component it holds is
  // locked. The locks that may be taken while one of these is held are
  // leaves that take nothing further: a reader's sample channel (samples that
  // a GAP releases enter it under the slot lock), the waiters' notify mutex,
  // the beacon's socket send, and family_growth_ and departed_writers_ below,
  // which are never held while a component's lock is taken. matched_readers_
  // is taken alone, never while a slot is locked. Debug builds
  // check the rule (lock_order.hpp). The sockets and the atomics need no lock.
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
  mutable OrderedMutex<EndpointFamilies> families_{"endpoint_families"};
  GuidPrefix guid_prefix_;
  UserReceiveTurn user_receive_turn_;
  std::uint32_t domain_id_;
  std::uint16_t domain_port_;
  std::atomic<std::uint32_t> next_entity_key_{1};
  std::atomic<bool> departed_{false};
  // One family grows at a time; held across the registration of new members
  // (never while a runtime lock is held).
  std::mutex family_growth_;
  // One announcement is stored at a time, from storing it to adding a new
  // participant's SEDP proxies, so that neither receive thread handles a
  // participant's SEDP traffic before its proxies exist. Held across runtime
  // locks (never while one is held), as family_growth_ is.
  std::mutex announcements_in_order_;
  // Remote writers (by GUID) and participants (by prefix, every writer of
  // theirs) to unmatch from the local readers once due. A leaf lock.
  struct DepartedWriters {
    std::mutex mutex;
    std::vector<std::pair<RuntimeTime, std::variant<trellic_rtps::wire_types::Guid, GuidPrefix>>> due;
  };
  DepartedWriters departed_writers_;
  // The local readers matched with each remote writer.
  MatchedReaders matched_readers_;
  // See metatraffic_in_flight().
  mutable std::atomic<std::uint32_t> metatraffic_in_flight_{0};
  // Participants heard from while they were not known yet. A leaf lock.
  struct Unannounced {
    std::mutex mutex;
    UnannouncedParticipants participants;
  };
  mutable Unannounced unannounced_;
  // First-contact answers held back (first_contact_answer_delay) and
  // follow-ups, each with the time it is due. A follow-up is taken from the
  // cache's bound on answers when it is due, and goes only while the
  // participant has not answered. A leaf lock.
  struct HeldAnswer {
    RuntimeTime due;
    Locator target;
    GuidPrefix participant;
    bool follow_up = false;
  };
  struct HeldAnswers {
    std::mutex mutex;
    std::vector<HeldAnswer> due;
  };
  HeldAnswers held_answers_;
};

}  // namespace trellic_dcps::runtime
