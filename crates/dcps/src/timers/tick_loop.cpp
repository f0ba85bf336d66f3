// The runtime's only source of timed behaviour: one pass every tick period,
// in a fixed order, each component under its own lock and each datagram sent
// after that lock is released (the beacon excepted).

#include <limits>
#include <thread>
#include <vector>

#include "runtime/host_address_refresh.hpp"
#include "runtime/datagram_sending.hpp"
#include "timers/endpoint_timers.hpp"
#include "runtime/failure_guard.hpp"
#include "trellic/dcps/timers/monotonic_deadline.hpp"
#include "runtime/runtime_core.hpp"
#include "runtime/thread_bodies.hpp"
#include "runtime/thread_tuning.hpp"

namespace trellic_dcps::runtime {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSilenceCheckPeriod = std::chrono::milliseconds(100);
// Interfaces that come up (or go) count for the address rule within a
// second of the kernel's notice: the notices are looked for once a second,
// and the interfaces listed only after one (or after a listing failed).
constexpr auto kHostAddressesPeriod = std::chrono::seconds(1);
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::wire_types::Locator;

class TickPass {
 public:
  explicit TickPass(RuntimeCore& runtime) : runtime_(runtime) {}

  void run(Clock::time_point& next_beacon) {
    const RuntimeTime now = runtime_.now();
    send_beacon_when_due(next_beacon);
    runtime_.send_held_first_contact_answers(now);
    runtime_.expire_participants(now);
    mute_silent_participants_when_due();
    refresh_host_addresses_when_due();
    runtime_.unmatch_departed_writers_due(now);
    tick_sedp(now);
    tick_security(now);
    tick_liveliness(now);
    tick_writers(now);
    tick_readers(now);
    run_timers(now);
  }

 private:
  const UdpTransport& multicast_tx() const { return runtime_.sockets().multicast_tx; }
  const UdpTransport& user_socket() const { return runtime_.sockets().user_socket; }

  void send_to_spdp_destinations(const std::vector<std::uint8_t>& datagram) const {
    for (const Locator& destination : runtime_.sockets().spdp_destinations) {
      (void)multicast_tx().send(destination, datagram);
    }
  }

  // Serialized and sent under the beacon's lock, so beacons leave in
  // sequence-number order.
  // A participant reaches the longest heartbeat interval only after seconds
  // of silence (64 heartbeat periods of our SEDP writers), so looking for one
  // ten times a second is soon enough, and spares every pass of the tick a
  // walk over all SEDP reader proxies.
  void mute_silent_participants_when_due() {
    const auto now = Clock::now();
    if (now < next_silence_check_) return;
    runtime_.mute_silent_participants();
    next_silence_check_ = now + kSilenceCheckPeriod;
  }

  void refresh_host_addresses_when_due() {
    const auto now = Clock::now();
    if (now < next_host_addresses_) return;
    next_host_addresses_ = now + kHostAddressesPeriod;
    // The first pass lists once more: a change between the runtime's first
    // listing and the opening of the watch told no one.
    if (host_addresses_listed_ && !host_address_changes_.changed()) return;
    host_addresses_listed_ = refresh_host_addresses("tick");
  }

  void send_beacon_when_due(Clock::time_point& next_beacon) {
    if (Clock::now() < next_beacon) return;
    if (auto beacon = runtime_.beacon().lock()) {
      if (auto datagram = (*beacon)->serialize()) send_to_spdp_destinations(*datagram);
    }
    const RuntimeConfig& config = runtime_.config();
    // The first beacons come faster, then the regular period.
    if (beacons_sent_ < std::numeric_limits<std::uint32_t>::max()) ++beacons_sent_;
    const auto period = beacons_sent_ < config.initial_announcements
                            ? config.initial_announcement_period.to_chrono()
                            : config.spdp_period.to_chrono();
    next_beacon = monotonic_deadline(Clock::now(), period);
  }

  void tick_sedp(RuntimeTime now) {
    trellic_rtps::reliable_writer::Datagrams datagrams;
    if (auto sedp = runtime_.sedp().lock()) {
      if (auto ticked = (*sedp)->tick(now)) datagrams = std::move(*ticked);
    }
    send_datagrams(multicast_tx(), datagrams);
  }

  // Only with a security stack installed: its volatile-secure repairs,
  // heartbeats and acknowledgements.
  void tick_security(RuntimeTime now) {
    const auto stack_ref = runtime_.security_builtin_snapshot();
    if (!stack_ref) return;
    trellic_rtps::reliable_writer::Datagrams datagrams;
    if (auto stack = stack_ref->lock()) {
      if (auto polled = (*stack)->poll(now)) datagrams = std::move(*polled);
    }
    send_datagrams(multicast_tx(), datagrams);
  }

  void tick_liveliness(RuntimeTime now) {
    std::optional<std::vector<std::uint8_t>> pulse;
    if (auto wlp = runtime_.wlp().lock()) {
      if (auto ticked = (*wlp)->tick(now)) pulse = std::move(*ticked);
    }
    if (pulse) send_to_spdp_destinations(*pulse);
  }

  void tick_writers(RuntimeTime now) {
    runtime_.writer_slots_snapshot(writers_);
    for (const auto& [id, slot_ref] : writers_) {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      if (auto datagrams = (*slot)->writer.tick(now)) append(outbound_, std::move(*datagrams));
    }
    writers_.clear();
    send_outbound();
  }

  void tick_readers(RuntimeTime now) {
    runtime_.reader_slots_snapshot(readers_);
    for (const auto& [id, slot_ref] : readers_) {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      if (auto datagrams = (*slot)->reader.tick_outbound(now)) append(outbound_, std::move(*datagrams));
    }
    readers_.clear();
    send_outbound();
  }

  // Writer deadlines, reader deadlines, lifespans, reader leases, writer
  // liveliness; a poisoned slot is skipped.
  void run_timers(RuntimeTime now) {
    runtime_.writer_slots_snapshot(writers_);
    runtime_.reader_slots_snapshot(readers_);
    for_each_slot(writers_, [now](UserWriterSlot& slot) { check_writer_deadline(slot, now); });
    for_each_slot(readers_, [now](UserReaderSlot& slot) { check_reader_deadline(slot, now); });
    for_each_slot(writers_, [now](UserWriterSlot& slot) { expire_lifespans(slot, now); });
    for_each_slot(readers_, [now](UserReaderSlot& slot) { check_reader_lease(slot, now); });
    for_each_slot(writers_, [now](UserWriterSlot& slot) { check_writer_liveliness(slot, now); });
    writers_.clear();
    readers_.clear();
  }

  void send_outbound() {
    send_datagrams(user_socket(), outbound_);
    outbound_.clear();
  }

  template <typename Snapshot, typename Check>
  static void for_each_slot(const Snapshot& snapshot, Check check) {
    for (const auto& [id, slot_ref] : snapshot) {
      if (auto slot = slot_ref->lock()) check(**slot);
    }
  }

  static void append(std::vector<OutboundDatagram>& all, std::vector<OutboundDatagram> more) {
    for (auto& datagram : more) all.push_back(std::move(datagram));
  }

  RuntimeCore& runtime_;
  // Kept from pass to pass for their storage alone, so that a pass allocates
  // no lists once they have room: each step fills them and empties them
  // again, so no slot is held between steps.
  std::vector<std::pair<EntityId, WriterSlotRef>> writers_;
  std::vector<std::pair<EntityId, ReaderSlotRef>> readers_;
  std::vector<OutboundDatagram> outbound_;
  std::uint32_t beacons_sent_ = 0;  // saturates
  Clock::time_point next_silence_check_{};
  Clock::time_point next_host_addresses_{};
  HostAddressChanges host_address_changes_;
  bool host_addresses_listed_ = false;
};

}  // namespace

void tick_loop(RuntimeCore& runtime, const std::atomic<bool>& stop) {
  const RuntimeConfig& config = runtime.config();
  apply_thread_tuning("tick", config.tick_fifo_priority, config.tick_cpu_affinity);
  TickPass pass(runtime);
  const std::chrono::nanoseconds tick_period = config.tick_period.to_chrono();
  Clock::time_point next_beacon = Clock::now();
  while (!stop.load(std::memory_order_relaxed)) {
    run_guarded("tick", [&] { pass.run(next_beacon); });
    // A pass that has begun ends with its sleep, also when stop was set meanwhile.
    if (tick_period > tick_period.zero()) std::this_thread::sleep_for(tick_period);
  }
}

}  // namespace trellic_dcps::runtime
