// Local user readers: registration and announcement, and the listener that
// sees each data sample before it enters the reader's channel.

#include <utility>

#include "runtime/datagram_sending.hpp"
#include "slots/entity_key.hpp"
#include "runtime/runtime_core.hpp"
#include "slots/endpoint_announcement.hpp"

namespace trellic_dcps::runtime {

std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError> RuntimeCore::register_user_reader(
    UserReaderConfig config) {
  auto [sample_tx, sample_rx] = new_reader_channel();
  auto id = register_reader_into(std::move(config), std::move(sample_tx));
  if (!id) return std::unexpected(id.error());
  return std::pair{*id, std::move(sample_rx)};
}

std::expected<EntityId, DcpsError> RuntimeCore::register_reader_into(UserReaderConfig config,
                                                                     sample_channel::Sender<UserSample> sample_tx) {
  const RuntimeTime registered_at = now();
  // The key is used up even when registration fails below.
  const std::uint32_t key = take_entity_key();
  // Past 2^24 keys would repeat and a new slot would silently take over the
  // entity id (and the handle) of an older reader.
  if (key >= kEntityKeyLimit) return std::unexpected(DcpsError::internal("entity keys exhausted"));
  const EntityId id = local_entity_id(key, config.keyed ? trellic_rtps::wire_types::EntityKind::UserReaderWithKey
                                                        : trellic_rtps::wire_types::EntityKind::UserReaderNoKey);
  const Guid guid{guid_prefix_, id};
  const auto subscription = subscription_for_user_reader(guid, config, config_.data_representations);
  {
    auto readers = user_readers_.write();
    if (!readers) return std::unexpected(DcpsError::internal("user_readers poisoned"));
    (**readers)[id] = std::make_shared<OrderedMutex<UserReaderSlot>>(
        "user_reader slot", 
        make_user_reader_slot(guid, std::move(config), registered_at, std::move(sample_tx),
                              config_.data_representations, config_.max_sample_bytes));
  }
  index_local_endpoint(subscription.topic_name, id, false);
  // Matched before it is announced: a remote writer may start sending the
  // moment it learns of the reader, and what arrives from a writer the reader
  // does not know yet is dropped.
  match_local_reader_against_cache(id);
  // A failed announcement leaves the reader registered: it still matches the
  // writers it finds, but remote writers do not learn of it.
  (void)announce_subscription(subscription);
  config_.event_sink->record(trellic_foundation::observability::Event("user_reader.created", 0, 0)
                                 .with_attr("topic", subscription.topic_name)
                                 .with_attr("type", subscription.type_name));
  return id;
}

std::expected<void, DcpsError> RuntimeCore::announce_subscription(
    const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription) {
  trellic_rtps::reliable_writer::Datagrams datagrams;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return std::unexpected(DcpsError::internal("sedp poisoned"));
    auto announced = (*sedp)->subscriptions_writer.announce(subscription);
    if (!announced) return std::unexpected(DcpsError::encode("sedp announce_subscription"));
    datagrams = std::move(*announced);
  }
  send_datagrams(sockets_.multicast_tx, datagrams);
  return {};
}

bool RuntimeCore::set_user_reader_listener(const EntityId& reader, ReaderListener listener) {
  const ReaderSlotRef slot_ref = reader_slot(reader);
  if (!slot_ref) return false;
  std::shared_ptr<ReaderListenerCell> cell;
  {
    auto slot = slot_ref->lock();
    if (!slot) return false;
    cell = (*slot)->listener;
  }
  // Waits for a call in flight, which runs without the slot lock.
  cell->replace(std::move(listener));
  return true;
}

std::pair<sample_channel::Sender<UserSample>, sample_channel::Receiver<UserSample>> RuntimeCore::new_reader_channel()
    const {
  // A sample larger than the byte bound still gets through: a channel that
  // holds less than its bounds admits the next sample whatever its size.
  return sample_channel::make_channel<UserSample>(
      {config_.reader_channel_max_samples, config_.reader_channel_max_bytes});
}

}  // namespace trellic_dcps::runtime
