// User traffic to the local readers and writers, one submessage at a time in
// wire order: each is handled under its endpoint's slot lock, and its samples
// are delivered and its answers queued before the next is taken.
//
// A reader-bound submessage names its reader, or names reader 00 00 00 00 to
// address every reader matched with the sending writer (peers send new data
// that way). A submessage for a non-zero reader that has no local slot is
// dropped.

#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "crates/dcps/src/datagram_sending.hpp"
#include "crates/dcps/src/runtime.hpp"
#include "crates/dcps/src/sample_delivery.hpp"
#include "crates/dcps/src/user_receive.hpp"
#include "crates/foundation/src/checked.hpp"
#include "crates/rtps/src/datagram.hpp"

namespace trellic_dcps::runtime {

namespace {

namespace sm = trellic_rtps::submessages;
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::wire_types::kEntityIdUnknown;

enum class ReaderInput { Data, Heartbeat, Gap };

// What leaves a reader slot's lock to be delivered and sent after it.
struct ReaderOutput {
  std::vector<UserSample> samples;
  std::shared_ptr<const ReaderListener> listener;
  std::optional<sample_channel::Sender<UserSample>> sample_tx;
  std::vector<OutboundDatagram> datagrams;
};

void send_to_channel(const sample_channel::Sender<UserSample>& sample_tx, std::vector<UserSample>& samples) {
  // A failed send means nobody takes from the reader any more: the sample is dropped.
  for (UserSample& sample : samples) (void)sample_tx.send(std::move(sample));
  samples.clear();
}

// Under the slot's lock: the reader's handler, the conversion of what it
// released, the liveliness fields and, for a HEARTBEAT, the acknowledgement
// now due. Samples released by a GAP enter the channel here, under the lock.
template <typename Handle>
ReaderOutput run_reader(UserReaderSlot& slot, ReaderInput input, RuntimeTime now, Handle handle) {
  ReaderOutput out;
  const std::vector<DeliveredSample> released = handle(slot.reader);
  for (const DeliveredSample& sample : released) {
    if (auto user_sample = delivered_to_user_sample(sample, slot.writer_strengths)) {
      out.samples.push_back(std::move(*user_sample));
    }
  }
  if (!out.samples.empty() && input != ReaderInput::Gap) {
    slot.last_sample = now;
    if (!slot.writer_alive) {
      slot.writer_alive = true;
      trellic_foundation::checked::saturating_increment(slot.alive_count);
    }
  }
  if (input == ReaderInput::Heartbeat) {
    if (auto due = slot.reader.tick_outbound(now)) out.datagrams = std::move(*due);
  }
  if (input == ReaderInput::Gap) {
    send_to_channel(slot.sample_tx, out.samples);
    return out;
  }
  if (input == ReaderInput::Data) out.listener = slot.listener;
  out.sample_tx = slot.sample_tx;
  return out;
}

// After the slot's lock is released: the listener (DATA and DATA_FRAG only),
// then the channel, then the answers into the outbox.
void finish_reader(ReaderOutput& out, Outbox& outbox) {
  if (out.listener) {
    for (const UserSample& sample : out.samples) {
      if (const auto* data = std::get_if<UserSample::Data>(&sample.value)) (*out.listener)(data->payload);
    }
  }
  if (out.sample_tx) send_to_channel(*out.sample_tx, out.samples);
  std::move(out.datagrams.begin(), out.datagrams.end(), std::back_inserter(outbox));
}

// Feeds a reader-bound submessage to the reader it names, or to every reader
// matched with its writer when it names reader 00 00 00 00.
template <typename Handle>
void to_readers(DcpsRuntime& runtime, const EntityId& reader_id, const Guid& writer, ReaderInput input,
                RuntimeTime now, Outbox& outbox, Handle handle) {
  auto run = [&](const ReaderSlotRef& slot_ref, bool only_if_matched) {
    ReaderOutput out;
    {
      auto slot = slot_ref->lock();
      if (!slot) return;
      if (only_if_matched && !(*slot)->reader.has_writer(writer)) return;
      out = run_reader(**slot, input, now, handle);
    }
    finish_reader(out, outbox);
  };
  if (reader_id != kEntityIdUnknown) {
    if (const ReaderSlotRef slot_ref = runtime.reader_slot(reader_id)) run(slot_ref, false);
    return;
  }
  for (const auto& [id, slot_ref] : runtime.reader_slots_snapshot()) run(slot_ref, true);
}

void handle_acknack(DcpsRuntime& runtime, const GuidPrefix& source, const sm::AckNackSubmessage& acknack,
                    RuntimeTime now, Outbox& outbox) {
  const WriterSlotRef slot_ref = runtime.writer_slot(acknack.writer_id);
  if (!slot_ref) return;
  std::vector<OutboundDatagram> answer;
  {
    auto slot = slot_ref->lock();
    if (!slot) return;
    const auto requested = acknack.reader_sn_state.set_sequence_numbers();
    (*slot)->writer.handle_acknack(Guid{source, acknack.reader_id}, acknack.reader_sn_state.bitmap_base, requested);
    if (auto ticked = (*slot)->writer.tick(now)) answer = std::move(*ticked);
  }
  runtime.ack_notify().notify_all();
  std::move(answer.begin(), answer.end(), std::back_inserter(outbox));
}

// Recorded only: the repair leaves with the writer's next tick.
void handle_nackfrag(DcpsRuntime& runtime, const GuidPrefix& source, const sm::NackFragSubmessage& nackfrag) {
  const WriterSlotRef slot_ref = runtime.writer_slot(nackfrag.writer_id);
  if (!slot_ref) return;
  auto slot = slot_ref->lock();
  if (!slot) return;
  (*slot)->writer.handle_nackfrag(Guid{source, nackfrag.reader_id}, nackfrag);
}

}  // namespace

void handle_user_datagram(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now) {
  Outbox outbox;
  handle_user_datagram(runtime, bytes, now, outbox);
  send_datagrams(runtime.sockets().user_socket, outbox);
}

void handle_user_datagram(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now,
                          Outbox& outbox) {
  auto datagram = trellic_rtps::datagram::decode_datagram(bytes);
  if (!datagram) return;
  const GuidPrefix& source = datagram->guid_prefix;
  for (const auto& submessage : datagram->submessages) {
    std::visit(
        [&](const auto& body) {
          using Body = std::decay_t<decltype(body)>;
          if constexpr (std::is_same_v<Body, sm::DataSubmessage>) {
            to_readers(runtime, body.reader_id, Guid{source, body.writer_id}, ReaderInput::Data, now, outbox,
                       [&](ReliableReader& reader) { return reader.handle_data(source, body); });
          } else if constexpr (std::is_same_v<Body, sm::DataFragSubmessage>) {
            to_readers(runtime, body.reader_id, Guid{source, body.writer_id}, ReaderInput::Data, now, outbox,
                       [&](ReliableReader& reader) { return reader.handle_data_frag(source, body, now); });
          } else if constexpr (std::is_same_v<Body, sm::HeartbeatSubmessage>) {
            to_readers(runtime, body.reader_id, Guid{source, body.writer_id}, ReaderInput::Heartbeat, now, outbox,
                       [&](ReliableReader& reader) { return reader.handle_heartbeat(source, body, now); });
          } else if constexpr (std::is_same_v<Body, sm::GapSubmessage>) {
            to_readers(runtime, body.reader_id, Guid{source, body.writer_id}, ReaderInput::Gap, now, outbox,
                       [&](ReliableReader& reader) { return reader.handle_gap(source, body); });
          } else if constexpr (std::is_same_v<Body, sm::AckNackSubmessage>) {
            handle_acknack(runtime, source, body, now, outbox);
          } else if constexpr (std::is_same_v<Body, sm::NackFragSubmessage>) {
            handle_nackfrag(runtime, source, body);
          }
          // HEARTBEAT_FRAG, INFO_TS, INFO_SRC, INFO_REPLY, the header
          // extension and submessages recorded by id only change nothing.
        },
        submessage);
  }
}

}  // namespace trellic_dcps::runtime
