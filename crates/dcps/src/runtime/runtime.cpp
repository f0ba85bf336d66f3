// The operations programs call on a runtime, each carried out by its core.

#include "trellic/dcps/runtime/runtime.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "receive/dispatcher.hpp"
#include "receive/user_reader_run.hpp"
#include "runtime/runtime_core.hpp"
#include "trellic/foundation/thread.hpp"

namespace trellic_dcps::runtime {

namespace {

// Copies what read takes from the slot's fields under its lock; none for a
// missing or poisoned slot.
template <typename SlotRef, typename Read>
auto read_slot(const SlotRef& slot_ref, Read read) -> std::optional<decltype(read(**slot_ref->lock()))> {
  // A null slot reference is a writer or reader id that is not registered.
  if (!slot_ref) return std::nullopt;
  auto slot = slot_ref->lock();
  if (!slot) return std::nullopt;
  // The reader runs under the slot's lock, so it should copy values out rather than keep
  // references.
  return read(**slot);
}

}  // namespace

std::expected<std::shared_ptr<DcpsRuntime>, DcpsError> DcpsRuntime::start(std::uint32_t domain_id,
                                                                          const GuidPrefix& guid_prefix,
                                                                          RuntimeConfig config) {
  // Binds the sockets and builds the announced participant data; no thread runs yet.
  auto core = RuntimeCore::open(domain_id, guid_prefix, std::move(config));
  if (!core) return std::unexpected(core.error());
  // The deleter is release and not plain delete, so that dropping the last handle on a runtime
  // thread does not make that thread join itself.
  std::shared_ptr<DcpsRuntime> runtime(new DcpsRuntime(PrivateTag{}, std::move(*core)), &DcpsRuntime::release);
  // On failure the local handle drops here: release runs the destructor, whose shutdown finds no
  // threads to join (start_threads joined those it started) and still announces departure.
  if (auto started = runtime->core_->start_threads(); !started) return std::unexpected(started.error());
  return runtime;
}

// PrivateTag keeps construction inside start, so every runtime is owned by a shared_ptr with this
// deleter.
DcpsRuntime::DcpsRuntime(PrivateTag, std::unique_ptr<RuntimeCore> core) : core_(std::move(core)) {}

// The core's own destructor calls shutdown again; the second call joins an empty thread list, and
// departed_ keeps the departure from being announced twice.
DcpsRuntime::~DcpsRuntime() { core_->shutdown(); }

// On one of the runtime's own threads (a listener that destroys the last
// handle) the release moves to a thread of its own: a thread cannot join
// itself, and the calling thread still runs on the runtime until it returns
// to its loop and sees the stop flag.
void DcpsRuntime::release(DcpsRuntime* runtime) {
  // Off the runtime's threads, deleting here blocks until every runtime thread is joined.
  if (!runtime->core_->on_own_thread()) {
    delete runtime;
    return;
  }
  // The stop flag is set before the helper thread starts, so the calling runtime thread leaves its
  // loop and the helper's join can finish.
  runtime->core_->request_stop();
  try {
    std::thread([runtime] {
      trellic_foundation::set_current_thread_name("trellic-release");
      delete runtime;
    }).detach();
  } catch (const std::exception&) {
    // Without a thread to join them the threads still end (the stop flag is
    // set); the runtime's memory and sockets are left to the process's end.
  }
}

// Safe to call before dropping the handles; a later destructor repeats only the parts that still
// have work.
void DcpsRuntime::shutdown() { core_->shutdown(); }

// Measured on the steady clock from the core's construction and never below zero.
RuntimeTime DcpsRuntime::now() const { return core_->now(); }

std::expected<EntityId, DcpsError> DcpsRuntime::register_user_writer(UserWriterConfig config) {
  return core_->register_user_writer(std::move(config));
}

std::expected<void, DcpsError> DcpsRuntime::write_user_sample(const EntityId& writer,
                                                              std::span<const std::uint8_t> payload,
                                                              EncapsulationId encapsulation) {
  return core_->write_user_sample(writer, payload, encapsulation);
}

std::uint64_t DcpsRuntime::user_writer_matched_count(const EntityId& writer) const {
  return core_->user_writer_matched_count(writer);
}

std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError> DcpsRuntime::register_user_reader(
    UserReaderConfig config) {
  return core_->register_user_reader(std::move(config));
}

bool DcpsRuntime::set_user_reader_listener(const EntityId& reader, ReaderListener listener) {
  return core_->set_user_reader_listener(reader, std::move(listener));
}

// Carried out by the receive code, which takes the core rather than a member of it.
void DcpsRuntime::resume_user_reader(const EntityId& reader) { runtime::resume_user_reader(*core_, reader); }

bool DcpsRuntime::receive_queued_user_traffic() { return runtime::receive_queued_user_traffic(*core_); }

// Counts the remote writers the reader tracks; an unknown id or a slot whose lock fails counts as
// 0.
std::uint64_t DcpsRuntime::user_reader_matched_count(const EntityId& reader) const {
  return read_slot(core_->reader_slot(reader), [](const UserReaderSlot& slot) {
           return static_cast<std::uint64_t>(slot.reader.writers().size());
         }).value_or(0);
}

// Empty for an unknown writer, so callers can tell that apart from a writer with zero matches.
std::optional<UserWriterStatus> DcpsRuntime::user_writer_status(const EntityId& writer) const {
  return read_slot(core_->writer_slot(writer), [](const UserWriterSlot& slot) {
    return UserWriterStatus{
        .matched_readers = slot.writer.reader_proxies().size(),
        .incompatible_qos = slot.incompatible_qos,
        .deadline_missed = slot.deadline_missed,
        .liveliness_lost = slot.liveliness_lost,
    };
  });
}

std::optional<UserReaderStatus> DcpsRuntime::user_reader_status(const EntityId& reader) const {
  return read_slot(core_->reader_slot(reader), [](const UserReaderSlot& slot) {
    return UserReaderStatus{
        .matched_writers = slot.reader.writers().size(),
        .incompatible_qos = slot.incompatible_qos,
        .deadline_missed = slot.deadline_missed,
        .alive_count = slot.alive_count,
        .not_alive_count = slot.not_alive_count,
        .accepting = slot.reader.accepting(),
    };
  });
}

// Counts a snapshot of the slots, so a concurrent register or destroy may land on either side.
std::size_t DcpsRuntime::user_writer_count() const { return core_->writer_slots_snapshot().size(); }

std::size_t DcpsRuntime::user_reader_count() const { return core_->reader_slots_snapshot().size(); }

bool DcpsRuntime::destroy_user_writer(const EntityId& writer) { return core_->destroy_user_writer(writer); }

bool DcpsRuntime::destroy_user_reader(const EntityId& reader) { return core_->destroy_user_reader(reader); }

std::expected<EntityId, DcpsError> DcpsRuntime::register_writer_family(UserWriterConfig config) {
  return core_->register_writer_family(std::move(config));
}

std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError>
DcpsRuntime::register_reader_family(UserReaderConfig config, bool takes_best_effort) {
  return core_->register_reader_family(std::move(config), takes_best_effort);
}

std::vector<EntityId> DcpsRuntime::reader_family_members(const EntityId& first) const {
  return core_->reader_family_members(first);
}

bool DcpsRuntime::destroy_writer_family(const EntityId& first) { return core_->destroy_writer_family(first); }

bool DcpsRuntime::destroy_reader_family(const EntityId& first) { return core_->destroy_reader_family(first); }

std::expected<void, DcpsError> DcpsRuntime::write_family_sample(const EntityId& first,
                                                                 std::span<const std::uint8_t> payload,
                                                                 EncapsulationId encapsulation) {
  return core_->write_family_sample(first, payload, encapsulation);
}

std::uint64_t DcpsRuntime::family_acknowledged_count(const EntityId& first) const {
  return core_->family_acknowledged_count(first);
}

std::uint64_t DcpsRuntime::family_matched_count(const EntityId& first) const {
  return core_->family_matched_count(first);
}

std::uint64_t DcpsRuntime::family_best_effort_matched_count(const EntityId& first) const {
  // The same count restricted to best-effort readers.
  return core_->family_matched_count(first, /*best_effort_only=*/true);
}

// A counter that grows on match and acknowledgement events; read it before checking a condition
// and pass it as seen to wait_for_match_events, so an event between the check and the wait is not
// missed.
std::uint64_t DcpsRuntime::match_events() const { return core_->ack_notify().generation.load(); }

void DcpsRuntime::wait_for_match_events(std::uint64_t seen, std::chrono::nanoseconds timeout) const {
  // Returns on a later event or after timeout; callers re-check their condition either way.
  core_->ack_notify().wait_after(seen, timeout);
}

std::uint64_t DcpsRuntime::family_unacknowledged_count(const EntityId& first) const {
  return core_->family_unacknowledged_count(first);
}

std::uint64_t DcpsRuntime::family_samples_given_up(const EntityId& first) const {
  return core_->family_samples_given_up(first);
}

std::vector<LateReader> DcpsRuntime::family_late_readers(const EntityId& first) const {
  return core_->family_late_readers(first);
}

std::vector<DiscoveredParticipant> DcpsRuntime::discovered_participants() const {
  return core_->discovered_participants();
}

std::vector<trellic_rtps::publication_data::PublicationBuiltinTopicData> DcpsRuntime::discovered_publications() const {
  return core_->discovered_publications();
}

std::vector<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData> DcpsRuntime::discovered_subscriptions()
    const {
  return core_->discovered_subscriptions();
}

std::optional<trellic_rtps::participant_data::ParticipantBuiltinTopicData> DcpsRuntime::participant_data() const {
  return core_->participant_data();
}

// Stamped with the core's clock like socket traffic; whatever the dispatcher leaves in this local
// outbox is not sent from here.
void DcpsRuntime::dispatch_metatraffic(std::span<const std::uint8_t> datagram, const std::optional<Locator>& source) {
  Outbox unused;
  dispatch_datagram(*core_, Traffic::Metatraffic, datagram, core_->now(), unused, source);
}

void DcpsRuntime::dispatch_user_traffic(std::span<const std::uint8_t> datagram,
                                        const std::optional<Locator>& source) {
  // The same handling as datagrams read from the user socket.
  handle_user_datagram(*core_, datagram, core_->now(), source);
}

// The returned reference is the one the core keeps, so the caller configures the stack the runtime
// uses.
SecurityStackRef DcpsRuntime::install_security_stack() { return core_->install_security_stack(); }

void DcpsRuntime::install_builtin_sinks(BuiltinSinks sinks) { core_->install_builtin_sinks(std::move(sinks)); }

void DcpsRuntime::install_ignore_filter(IgnoreFilterRef filter) { core_->install_ignore_filter(std::move(filter)); }

const RuntimeConfig& DcpsRuntime::config() const { return core_->config(); }

const GuidPrefix& DcpsRuntime::guid_prefix() const { return core_->guid_prefix(); }

std::uint32_t DcpsRuntime::domain_id() const { return core_->domain_id(); }

std::uint16_t DcpsRuntime::domain_port() const { return core_->domain_port(); }

// These are the bound addresses, with the unicast sockets on the wildcard address, not the
// announced ones. The user multicast receiver and the send socket are not listed.
BoundLocators DcpsRuntime::bound_locators() const {
  const RuntimeSockets& sockets = core_->sockets();
  return {sockets.spdp_multicast_rx.local(), sockets.metatraffic_rx.local(), sockets.user_socket.local()};
}

}  // namespace trellic_dcps::runtime
