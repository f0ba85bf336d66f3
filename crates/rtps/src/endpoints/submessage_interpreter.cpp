/*
 * Routes parsed submessages to endpoints. step sorts each one into a reader-bound or writer-bound
 * input that points at its body, or updates the per-message context from INFO_TS and INFO_SOURCE
 * and yields nothing. The feed overloads then hand an input to a reliable reader or writer along
 * with the sender taken from the context. step must therefore run over a message's submessages in
 * order, so that each input sees the timestamp and source prefix that precede it.
 */
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"

#include <type_traits>

namespace trellic_rtps::submessage_interpreter {

namespace sm = submessages;

bool ReaderBound::is_data() const {
  return std::holds_alternative<const sm::DataSubmessage*>(body) ||
         std::holds_alternative<const sm::DataFragSubmessage*>(body);
}

bool ReaderBound::is_heartbeat() const { return std::holds_alternative<const sm::HeartbeatSubmessage*>(body); }

bool ReaderBound::is_gap() const { return std::holds_alternative<const sm::GapSubmessage*>(body); }

// Returns null for DATA_FRAG, HEARTBEAT and GAP bodies as well as for a missing DATA.
const sm::DataSubmessage* ReaderBound::data() const {
  const auto* data = std::get_if<const sm::DataSubmessage*>(&body);
  return data == nullptr ? nullptr : *data;
}

bool WriterBound::is_acknack() const { return std::holds_alternative<const sm::AckNackSubmessage*>(body); }

EndpointInput step(const datagram::ParsedSubmessage& submessage, SubmessageContext& context) {
  return std::visit(
      [&](const auto& body) -> EndpointInput {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, sm::DataSubmessage> || std::is_same_v<Body, sm::DataFragSubmessage> ||
                      std::is_same_v<Body, sm::HeartbeatSubmessage> || std::is_same_v<Body, sm::GapSubmessage>) {
          // The input points into the parsed submessage, so it is valid only while that submessage
          // lives. Reader-bound inputs carry the reader id first, writer-bound ones the writer id
          // first.
          return ReaderBound{body.reader_id, body.writer_id, &body};
        } else if constexpr (std::is_same_v<Body, sm::AckNackSubmessage> ||
                             std::is_same_v<Body, sm::NackFragSubmessage>) {
          return WriterBound{body.writer_id, body.reader_id, &body};
        } else if constexpr (std::is_same_v<Body, sm::InfoTsSubmessage>) {
          // An invalidating INFO_TS clears the timestamp, so the later submessages in the message
          // carry none.
          if (body.invalidate) {
            context.source_timestamp.reset();
          } else {
            context.source_timestamp = body.time;
          }
          return std::monostate{};
        } else if constexpr (std::is_same_v<Body, sm::InfoSourceSubmessage>) {
          context.info_source_prefix = body.guid_prefix;
          return std::monostate{};
        } else {
          // HEARTBEAT_FRAG, INFO_REPLY, the header extension and submessages
          // read by id only (INFO_DST among them) address no endpoint.
          return std::monostate{};
        }
      },
      submessage);
}

// Collects the samples the reader releases into a fresh vector.
std::vector<reliable_reader::DeliveredSample> feed(reliable_reader::ReliableReader& reader,
                                                   const SubmessageContext& context, const ReaderBound& input,
                                                   runtime_clock::RuntimeTime now) {
  std::vector<reliable_reader::DeliveredSample> released;
  feed(reader, context, input, now, released);
  return released;
}

void feed(reliable_reader::ReliableReader& reader, const SubmessageContext& context, const ReaderBound& input,
          runtime_clock::RuntimeTime now, std::vector<reliable_reader::DeliveredSample>& released) {
  const announced_sources::Sender sender = context.sender();
  // The last branch handles GAP, the only other body that step puts in a ReaderBound.
  std::visit(
      [&](const auto* body) {
        using Body = std::decay_t<decltype(*body)>;
        if constexpr (std::is_same_v<Body, sm::DataSubmessage>) {
          reader.handle_data(sender, *body, released);
        } else if constexpr (std::is_same_v<Body, sm::DataFragSubmessage>) {
          reader.handle_data_frag(sender, *body, now, released);
        } else if constexpr (std::is_same_v<Body, sm::HeartbeatSubmessage>) {
          reader.handle_heartbeat(sender, *body, now, released);
        } else {
          reader.handle_gap(sender, *body, released);
        }
      },
      input.body);
}

bool feed(reliable_writer::ReliableWriter& writer, const SubmessageContext& context, const WriterBound& input,
          runtime_clock::RuntimeTime now) {
  // An ACKNACK is passed on as its bitmap base and its set sequence numbers, with its count and
  // the arrival time. Any other body must be a NACK_FRAG; std::get throws otherwise.
  if (const auto* acknack = std::get_if<const sm::AckNackSubmessage*>(&input.body)) {
    const auto requested = (*acknack)->reader_sn_state.set_sequence_numbers();
    return writer.handle_acknack(context.sender(), input.reader_id, (*acknack)->reader_sn_state.bitmap_base,
                                 requested, reader_proxy::RequestCount{(*acknack)->count, now});
  }
  return writer.handle_nackfrag(context.sender(), *std::get<const sm::NackFragSubmessage*>(input.body), now);
}

}  // namespace trellic_rtps::submessage_interpreter
