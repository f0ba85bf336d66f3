/*
 * Turns a user writer or reader configuration into the slot the runtime keeps for it. Each make_
 * function builds the protocol endpoint from a fixed protocol configuration plus the reliability
 * read from the config's QoS. It then moves the config's remaining fields into the slot and starts
 * the slot's counters and lists empty. The writer also takes timing and silent-reader limits from
 * the runtime configuration, while the reader bounds fragment reassembly by the largest sample
 * size.
 */
#include "trellic/dcps/slots/endpoint_slots.hpp"

#include <algorithm>
#include <utility>

#include "trellic/transport-udp/route_datagram_size.hpp"

namespace trellic_dcps::runtime {

trellic_rtps::reliable_writer::ReliableWriterConfig user_writer_protocol_config(
    const Guid& guid, bool reliable, const RuntimeConfig& runtime,
    std::shared_ptr<trellic_rtps::silent_reader_budget::SilentReaderBudget> silent_reader_budget) {
  trellic_rtps::reliable_writer::ReliableWriterConfig config;
  config.guid = guid;
  config.heartbeat_period = std::chrono::milliseconds(100);
  config.history_kind = trellic_rtps::history_cache::HistoryKind::keep_last(32);
  config.max_samples = 1024;
  config.mtu = 1472;
  config.fragment_size = 1344;
  config.vendor_id = trellic_rtps::wire_types::kTrellicVendorId;
  // Reliability decides only the send window here: a reliable writer gets kUserWriterWindowBytes
  // and a best-effort one a window of zero bytes; every other setting is the same for both.
  config.window_bytes = reliable ? kUserWriterWindowBytes : 0;
  config.tick_period = runtime.tick_period.to_chrono();
  config.silent_reader_bound = runtime.silent_reader_bound.to_chrono();
  config.silent_reader_retention_bytes = runtime.silent_reader_retention_bytes;
  // The budget pointer is moved in, so writers built from the same pointer share one budget.
  config.silent_reader_budget = std::move(silent_reader_budget);
  // The function is stored uncalled, so the writer keeps the lookup itself rather than a size
  // computed now.
  config.route_datagram_size = trellic_transport_udp::route::largest_datagram_to;
  return config;
}

trellic_rtps::reliable_reader::ReliableReaderConfig user_reader_protocol_config(const Guid& guid, bool reliable,
                                                                                std::uint64_t max_sample_bytes) {
  trellic_rtps::reliable_reader::ReliableReaderConfig config;
  config.guid = guid;
  config.heartbeat_response_delay = std::chrono::nanoseconds(0);
  config.reorder_capacity = 256;
  config.assembler_caps.max_pending_sns = 64;
  config.assembler_caps.max_sample_bytes = max_sample_bytes;
  // 0xFFFF lets through any fragment size a 16-bit field can carry.
  config.assembler_caps.max_fragment_size = 0xFFFF;
  // Room for the largest sample in the smallest fragments, so that the lowest
  // sample of a writer can always complete; two such per reader.
  const std::uint64_t largest =
      trellic_rtps::fragment_assembler::FragmentBuffer::footprint(max_sample_bytes, 1);
  // std::max only ever raises the defaults. When largest exceeds them, one sample may buffer
  // largest bytes and the reader as a whole twice that; a smaller max_sample_bytes leaves the
  // defaults as they are.
  config.assembler_caps.max_buffered_bytes = std::max(config.assembler_caps.max_buffered_bytes, largest);
  config.assembler_bytes_total = std::max(config.assembler_bytes_total, 2 * largest);
  config.counts_losses = true;
  config.resumes_returning_writers = true;
  config.vendor_id = trellic_rtps::wire_types::kTrellicVendorId;
  config.reliable = reliable;
  return config;
}

UserWriterSlot make_user_writer_slot(
    const Guid& guid, UserWriterConfig config, RuntimeTime now, const RuntimeConfig& runtime,
    std::shared_ptr<trellic_rtps::silent_reader_budget::SilentReaderBudget> silent_reader_budget) {
  // Members are initialised in declaration order, so .writer reads config.qos.reliable() before
  // .qos moves the QoS out; putting .qos first would read a moved-from QoS. announcement_sn stays
  // 0 until announce_publication records the SEDP sequence number, and last_write stays empty
  // until the first write.
  return UserWriterSlot{
      .writer = ReliableWriter(
          user_writer_protocol_config(guid, config.qos.reliable(), runtime, std::move(silent_reader_budget))),
      .topic_name = std::move(config.topic_name),
      .type_name = std::move(config.type_name),
      .incompatible_qos = {},
      .lifespan_queue = {},
      .qos = std::move(config.qos),
      .data_representations = std::move(config.data_representations),
      .last_write = std::nullopt,
      .last_assert = now,
      .type_identifier = std::move(config.type_identifier),
      .deadline_missed = 0,
      .liveliness_lost = 0,
      .incompatible_remotes = {},
      .announcement_sn = 0,
      .related_entity = config.related_entity,
  };
}

UserReaderSlot make_user_reader_slot(const Guid& guid, UserReaderConfig config, RuntimeTime now,
                                     sample_channel::Sender<UserSample> sample_tx,
                                     std::span<const std::int16_t> runtime_representations,
                                     std::uint64_t max_sample_bytes) {
  // The reader's own representation list wins, and only when it has none is the runtime's list
  // copied.
  std::vector<std::int16_t> representations =
      config.data_representations
          ? std::move(*config.data_representations)
          : std::vector<std::int16_t>(runtime_representations.begin(), runtime_representations.end());
  // As with the writer, .reader is built before .qos moves the QoS. Each slot gets a fresh
  // listener cell of its own, counts its writer as alive, and sets last_sample to the registration
  // time.
  return UserReaderSlot{
      .sample_tx = std::move(sample_tx),
      .reader = ReliableReader(user_reader_protocol_config(guid, config.qos.reliable(), max_sample_bytes)),
      .topic_name = std::move(config.topic_name),
      .type_name = std::move(config.type_name),
      .incompatible_qos = {},
      .qos = std::move(config.qos),
      .last_sample = now,
      .type_identifier = std::move(config.type_identifier),
      .listener = std::make_shared<ReaderListenerCell>(),
      .deadline_missed = 0,
      .alive_count = 0,
      .not_alive_count = 0,
      .writer_strengths = {},
      .type_consistency = config.type_consistency,
      .writer_alive = true,
      .data_representations = std::move(representations),
      .incompatible_remotes = {},
      .refused_writers = {},
      .related_entity = config.related_entity,
  };
}

}  // namespace trellic_dcps::runtime
