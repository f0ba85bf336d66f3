// Local user writers: registration and announcement, writing samples on the
// caller's thread, and the matched-reader count.

#include <algorithm>
#include <utility>

#include "runtime/datagram_sending.hpp"
#include "slots/entity_key.hpp"
#include "slots/endpoint_announcement.hpp"
#include "runtime/runtime_core.hpp"
#include "slots/wire_duration.hpp"
#include "trellic/dcps/slots/sample_framing.hpp"

namespace trellic_dcps::runtime {

std::expected<EntityId, DcpsError> RuntimeCore::register_user_writer(UserWriterConfig config) {
  const RuntimeTime registered_at = now();
  // The key is used up even when registration fails below.
  const std::uint32_t key = take_entity_key();
  // Past 2^24 keys would repeat and a new slot would silently take over the
  // entity id (and the handles) of an older writer.
  if (key >= kEntityKeyLimit) return std::unexpected(DcpsError::internal("entity keys exhausted"));
  const EntityId id = local_entity_id(key, config.keyed ? trellic_rtps::wire_types::EntityKind::UserWriterWithKey
                                                        : trellic_rtps::wire_types::EntityKind::UserWriterNoKey);
  const Guid guid{guid_prefix_, id};
  auto publication = publication_for_user_writer(guid, config, config_.data_representations);
  const std::string topic = config.topic_name;
  const std::string type = config.type_name;
  const bool reliable = config.qos.reliable();
  {
    auto writers = user_writers_.write();
    if (!writers) return std::unexpected(DcpsError::internal("user_writers poisoned"));
    (**writers)[id] =
        std::make_shared<OrderedMutex<UserWriterSlot>>(
            "user_writer slot", make_user_writer_slot(guid, std::move(config), registered_at, config_,
                                                      silent_reader_budget_));
  }
  index_local_endpoint(topic, id, true);
  // A failed announcement leaves the writer registered: it still writes into
  // its history and matches readers that find it later.
  (void)announce_publication(publication);
  match_local_writer_against_cache(id);
  config_.event_sink->record(trellic_foundation::observability::Event("user_writer.created", 0, 0)
                                 .with_attr("topic", topic)
                                 .with_attr("type", type)
                                 .with_attr("reliable", reliable ? "true" : "false"));
  return id;
}

// A plain write into the SEDP publications writer's history: its heartbeats
// and repairs, which make the announcement reliable, come with SEDP's tick.
std::expected<void, DcpsError> RuntimeCore::announce_publication(
    const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication) {
  const auto shm = shm_locator(publication.endpoint_guid.entity_id);
  trellic_rtps::reliable_writer::Datagrams datagrams;
  SequenceNumber announced = 0;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return std::unexpected(DcpsError::internal("sedp poisoned"));
    auto& writer = (*sedp)->publications_writer;
    auto written = shm ? writer.announce_with_shm_locator(publication, *shm) : writer.announce(publication);
    if (!written) return std::unexpected(DcpsError::encode("sedp announce_publication"));
    datagrams = std::move(*written);
    announced = writer.last_sn();
  }
  // What the writer's acknowledged-match count waits for (see endpoint_families.cpp).
  if (const WriterSlotRef slot_ref = writer_slot(publication.endpoint_guid.entity_id)) {
    if (auto slot = slot_ref->lock()) (*slot)->announcement_sn = announced;
  }
  send_datagrams(sockets_.multicast_tx, datagrams);
  return {};
}

// A write waits while a live reader's window is full: it looks again after
// each handled acknowledgement, and at the latest when that reader would
// count as silent. It never fails for that reason.
std::expected<void, DcpsError> RuntimeCore::write_user_sample(const EntityId& writer,
                                                              std::span<const std::uint8_t> payload,
                                                              EncapsulationId encapsulation) {
  const WriterSlotRef slot_ref = writer_slot(writer);
  if (!slot_ref) return std::unexpected(DcpsError::bad_parameter("unknown writer entity id"));
  // Framed before the lock is taken: the copy needs none of the slot's state.
  trellic_rtps::SharedBytes frame = framed_sample(payload, encapsulation);
  // Kept by each writing thread, so that a write allocates no list.
  thread_local trellic_rtps::reliable_writer::Datagrams datagrams;
  datagrams.clear();
  bool fragments = false;
  while (true) {
    const std::uint64_t seen = ack_notify_.generation.load();
    const RuntimeTime written_at = now();
    std::optional<std::chrono::nanoseconds> wait;
    {
      auto slot = slot_ref->lock();
      if (!slot) return std::unexpected(DcpsError::internal("user_writer slot poisoned"));
      UserWriterSlot& s = **slot;
      wait = s.writer.window_wait(written_at);
      // Without its threads nothing is acknowledged any more: no waiting then.
      if (stop_flag_.load(std::memory_order_relaxed)) wait.reset();
      if (!wait) {
        s.last_write = written_at;
        if (!s.writer.write_with_heartbeat(std::move(frame), written_at, datagrams)) {
          return std::unexpected(DcpsError::encode("user writer encode"));
        }
        fragments = s.writer.fragments_unsent();
        if (wire_duration_to_ns(s.qos.lifespan) != 0) {
          if (const auto newest = s.writer.history().max_sn()) s.lifespan_queue.emplace_back(*newest, written_at);
        }
      }
    }
    if (!wait) break;
    ack_notify_.wait_after(seen, *wait);
  }
  send_datagrams(sockets_.user_socket, datagrams);
  datagrams.clear();
  // The tick's periodic heartbeats resume once the fragments are out.
  if (fragments) {
    if (auto slot = slot_ref->lock()) (*slot)->writer.fragments_sent();
  }
  return {};
}

void RuntimeCore::send_held_samples() {
  for (const auto& [id, slot_ref] : writer_slots_snapshot()) {
    trellic_rtps::reliable_writer::Datagrams datagrams;
    {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      if (auto held = (*slot)->writer.flush_held_samples()) datagrams = std::move(*held);
    }
    send_datagrams(sockets_.user_socket, datagrams);
  }
}

std::uint64_t RuntimeCore::user_writer_unacknowledged_count(const EntityId& writer) const {
  const WriterSlotRef slot_ref = writer_slot(writer);
  if (!slot_ref) return 0;
  auto slot = slot_ref->lock();
  if (!slot) return 0;
  const UserWriterSlot& s = **slot;
  const SequenceNumber last = s.writer.last_sn();
  std::uint64_t most = 0;
  for (const auto& proxy : s.writer.reader_proxies()) {
    if (!proxy.reliable || proxy.acked_sn >= last) continue;
    most = std::max(most, static_cast<std::uint64_t>(last - proxy.acked_sn));
  }
  return most;
}

std::uint64_t RuntimeCore::family_samples_given_up(const EntityId& first) const {
  std::uint64_t total = 0;
  for (const EntityId& member : writer_family_members(first)) {
    const WriterSlotRef slot_ref = writer_slot(member);
    if (!slot_ref) continue;
    if (auto slot = slot_ref->lock()) {
      total += (*slot)->writer.samples_given_up() - (*slot)->writer.samples_given_up_for_returned();
    }
  }
  return total;
}

std::vector<LateReader> RuntimeCore::family_late_readers(const EntityId& first) const {
  std::vector<LateReader> late;
  for (const EntityId& member : writer_family_members(first)) {
    const WriterSlotRef slot_ref = writer_slot(member);
    if (!slot_ref) continue;
    auto slot = slot_ref->lock();
    if (!slot) continue;
    for (const auto& proxy : (*slot)->writer.reader_proxies()) {
      if (!proxy.reliable) continue;
      // A returning reader had what it acknowledged before it was lost.
      const SequenceNumber had = proxy.acked_when_lost.value_or(0);
      if (proxy.written_before_match > had) {
        late.push_back({proxy.guid, static_cast<std::uint64_t>(proxy.written_before_match - had),
                        proxy.acked_when_lost.has_value()});
      }
    }
  }
  return late;
}

std::uint64_t RuntimeCore::user_writer_matched_count(const EntityId& writer) const {
  const WriterSlotRef slot_ref = writer_slot(writer);
  if (!slot_ref) return 0;
  auto slot = slot_ref->lock();
  if (!slot) return 0;
  return (*slot)->writer.reader_proxies().size();
}

}  // namespace trellic_dcps::runtime
