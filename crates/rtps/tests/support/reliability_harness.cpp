/*
 * Drives reliable writers and readers against each other over a simulated lossy channel and checks
 * that every reader gets every writer's samples in order and intact. The constructor wires each
 * writer to every reader by GUID and loopback port. run then advances in discrete steps. Each step
 * writes new samples within a flow-control window, delivers the datagrams whose arrival step has
 * come, and ticks writers and readers so their traffic goes out. LossyChannel drops, duplicates
 * and delays every datagram using a seeded generator. The first ordering, payload, alignment or
 * engine error becomes the result's violation and stops the run.
 */
#include "trellic/rtps/testing/support/reliability_harness.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "submessage_alignment.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace trellic_rtps::reliability_harness {

namespace {

using reader_proxy::ReaderProxy;
using wire_types::EntityId;
using wire_types::EntityKind;
using wire_types::Guid;
using wire_types::GuidPrefix;
using wire_types::Locator;
using writer_proxy::WriterProxy;

// Writer w listens on 10000 + w and reader r on 20000 + r. deliver tells the two apart by this
// split alone.
constexpr std::uint32_t kWriterPortBase = 10000;
constexpr std::uint32_t kReaderPortBase = 20000;
// Goes in the first prefix octet, so a writer GUID and a reader GUID differ even at equal indices.
constexpr std::uint8_t kWriterTag = 0xA0;
constexpr std::uint8_t kReaderTag = 0xB0;
constexpr EntityId kWriterId{{0, 0, 1}, EntityKind::UserWriterWithKey};
constexpr EntityId kReaderId{{0, 0, 2}, EntityKind::UserReaderWithKey};

// Deterministic content for octet i of sample sn from writer w, truncated to 8 bits. For example
// writer 0, sn 1 gives 7 at i = 0 and 138 at i = 1, so a sample from the wrong writer, number or
// offset is detected.
std::uint8_t pattern_byte(std::size_t writer, std::uint64_t sn, std::size_t i) {
  return static_cast<std::uint8_t>(i * 131 + sn * 7 + writer * 13);
}

// The index goes into prefix octets 1 and 2, low octet first, so up to 65536 endpoints per side
// get distinct prefixes. index_of reverses this: 300 is stored as 44 and 1 and read back as 44 | 1
// << 8.
GuidPrefix prefix(std::uint8_t tag, std::size_t index) {
  GuidPrefix p;
  p.bytes[0] = tag;
  p.bytes[1] = static_cast<std::uint8_t>(index);
  p.bytes[2] = static_cast<std::uint8_t>(index >> 8);
  return p;
}

std::size_t index_of(const GuidPrefix& p) { return p.bytes[1] | std::size_t{p.bytes[2]} << 8; }

Locator locator(std::uint32_t port) { return Locator::udp_v4({127, 0, 0, 1}, port); }

}  // namespace

std::vector<std::uint8_t> sample_payload(std::size_t writer, std::uint64_t sn, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = pattern_byte(writer, sn, i);
  return bytes;
}

// The length must match exactly, then each octet must equal the pattern.
bool is_sample_payload(std::size_t writer, std::uint64_t sn, std::size_t size, std::span<const std::uint8_t> bytes) {
  if (bytes.size() != size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != pattern_byte(writer, sn, i)) return false;
  }
  return true;
}

bool LossyChannel::chance(double p) {
  // A zero probability returns false without drawing, so a disabled fault takes nothing from the
  // generator.
  return p > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p;
}

void LossyChannel::send(const message_builder::OutboundDatagram& datagram, std::uint64_t now_step) {
  // Each target is faulted separately: one datagram can be lost for one reader and duplicated for
  // another.
  for (const Locator& target : *datagram.targets) {
    if (chance(faults_.loss)) {
      ++dropped_;
      continue;
    }
    const int copies = chance(faults_.duplicate) ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
      // Each copy draws its own delay in 0..max_delay_steps inclusive, so a duplicate can arrive
      // before, with or after the original.
      const std::uint64_t delay =
          std::uniform_int_distribution<std::uint32_t>(0, faults_.max_delay_steps)(random_);
      // Never within the sending step, so one step's exchanges always end.
      in_flight_.emplace(now_step + 1 + delay, Arrival{datagram.bytes, target.port});
    }
  }
}

std::vector<LossyChannel::Arrival> LossyChannel::take_due(std::uint64_t step) {
  std::vector<Arrival> due;
  // Arrivals are keyed by step. upper_bound takes every entry due at or before this step, in step
  // order, and erase removes exactly those.
  const auto end = in_flight_.upper_bound(step);
  for (auto it = in_flight_.begin(); it != end; ++it) due.push_back(std::move(it->second));
  in_flight_.erase(in_flight_.begin(), end);
  return due;
}

ReliabilityHarness::ReliabilityHarness(HarnessOptions options)
    : options_(options), channel_(options.faults, options.seed) {
  // Every writer gets a proxy for every reader, reached at that reader's unicast port.
  for (std::size_t w = 0; w < options_.writers; ++w) {
    reliable_writer::ReliableWriterConfig config;  // a user writer's settings
    config.guid = {prefix(kWriterTag, w), kWriterId};
    for (std::size_t r = 0; r < options_.readers; ++r) {
      ReaderProxy proxy;
      proxy.guid = {prefix(kReaderTag, r), kReaderId};
      proxy.unicast_locators = {locator(kReaderPortBase + static_cast<std::uint32_t>(r))};
      config.reader_proxies.push_back(std::move(proxy));
    }
    writers_.emplace_back(std::move(config));
  }
  for (std::size_t r = 0; r < options_.readers; ++r) {
    reliable_reader::ReliableReaderConfig config;  // a user reader's settings
    config.guid = {prefix(kReaderTag, r), kReaderId};
    config.reorder_capacity = options_.reorder_capacity;
    for (std::size_t w = 0; w < options_.writers; ++w) {
      WriterProxy proxy;
      proxy.guid = {prefix(kWriterTag, w), kWriterId};
      proxy.unicast_locators = {locator(kWriterPortBase + static_cast<std::uint32_t>(w))};
      config.writer_proxies.push_back(std::move(proxy));
    }
    // next_sn starts at 1 for each writer, so the first sample a reader must see from any writer
    // is sequence number 1.
    readers_.push_back(ReaderEndpoint{reliable_reader::ReliableReader(std::move(config)),
                                      std::vector<std::uint64_t>(options_.writers, 1)});
  }
}

HarnessResult ReliabilityHarness::run(std::uint64_t max_steps) {
  // Everything sent during a step is scheduled for a later step, so datagrams produced by this
  // step's exchanges arrive only in later steps.
  for (; step_ < max_steps; ++step_) {
    const RuntimeTime now{kStep * step_};
    for (std::size_t w = 0; w < writers_.size(); ++w) write_allowed(w, now);
    for (const auto& arrival : channel_.take_due(step_)) deliver(arrival, now);
    for (auto& writer : writers_) send_all(writer.tick(now));
    for (auto& endpoint : readers_) send_all(endpoint.reader.tick_outbound(now));
    if (!result_.violation.empty()) break;
    if (complete()) {
      result_.complete = true;
      // Counted before breaking, so steps includes the step that completed the run.
      ++step_;
      break;
    }
  }
  result_.steps = step_;
  result_.dropped = channel_.dropped();
  return result_;
}

void ReliabilityHarness::write_allowed(std::size_t w, RuntimeTime now) {
  auto& writer = writers_[w];
  // Loops until the writer has written samples_per_writer samples or the window is full.
  while (static_cast<std::uint64_t>(writer.last_sn()) < options_.samples_per_writer) {
    std::int64_t slowest = std::numeric_limits<std::int64_t>::max();
    for (const auto& proxy : writer.reader_proxies()) slowest = std::min(slowest, proxy.acked_sn);
    // The window is measured from the lowest acked_sn among the proxies. For example window 4,
    // last_sn 6 and slowest 2 give 4 ≥ 4, so writing stops until that reader acknowledges more.
    // With no proxies, slowest stays at the maximum and the window never closes.
    if (writer.last_sn() - slowest >= static_cast<std::int64_t>(options_.window)) return;
    // Payload for the next sequence number, last_sn + 1, so check can recompute it from the
    // delivered sn.
    const auto payload = sample_payload(w, static_cast<std::uint64_t>(writer.last_sn()) + 1, options_.sample_size);
    send_all(writer.write_with_heartbeat(payload, now));
    // As the runtime does once a write's datagrams are out: until then the
    // writer holds back its periodic heartbeat.
    writer.fragments_sent();
  }
}

void ReliabilityHarness::deliver(const LossyChannel::Arrival& arrival, RuntimeTime now) {
  // Ports from 20000 up are readers; anything else is a writer.
  if (arrival.port >= kReaderPortBase) {
    to_reader(arrival.port - kReaderPortBase, arrival.bytes, now);
  } else {
    to_writer(arrival.port - kWriterPortBase, arrival.bytes, now);
  }
}

void ReliabilityHarness::to_reader(std::size_t index, const std::vector<std::uint8_t>& bytes, RuntimeTime now) {
  // Only writer output is checked for alignment; datagrams from readers go straight to decoding in
  // to_writer.
  if (auto fault = submessage_alignment::misalignment(bytes)) {
    result_.violation = "writer sent an unaligned datagram: " + *fault;
    return;
  }
  auto parsed = datagram::decode_datagram(bytes);
  if (!parsed) {
    result_.violation = "reader got an undecodable datagram: " + parsed.error().to_string();
    return;
  }
  auto& reader = readers_[index].reader;
  const GuidPrefix& source = parsed->guid_prefix;
  // Submessage kinds other than DATA, DATA_FRAG, HEARTBEAT and GAP are ignored here.
  for (const auto& submessage : parsed->submessages) {
    if (const auto* data = std::get_if<submessages::DataSubmessage>(&submessage)) {
      check(index, reader.handle_data(source, *data));
    } else if (const auto* frag = std::get_if<submessages::DataFragSubmessage>(&submessage)) {
      check(index, reader.handle_data_frag(source, *frag, now));
    } else if (const auto* heartbeat = std::get_if<submessages::HeartbeatSubmessage>(&submessage)) {
      check(index, reader.handle_heartbeat(source, *heartbeat, now));
      send_all(reader.tick_outbound(now));  // answered at once, as the runtime does
    } else if (const auto* gap = std::get_if<submessages::GapSubmessage>(&submessage)) {
      check(index, reader.handle_gap(source, *gap));
    }
  }
}

void ReliabilityHarness::to_writer(std::size_t index, const std::vector<std::uint8_t>& bytes, RuntimeTime now) {
  auto parsed = datagram::decode_datagram(bytes);
  if (!parsed) {
    result_.violation = "writer got an undecodable datagram: " + parsed.error().to_string();
    return;
  }
  auto& writer = writers_[index];
  for (const auto& submessage : parsed->submessages) {
    if (const auto* acknack = std::get_if<submessages::AckNackSubmessage>(&submessage)) {
      const auto requested = acknack->reader_sn_state.set_sequence_numbers();
      writer.handle_acknack(parsed->guid_prefix, acknack->reader_id, acknack->reader_sn_state.bitmap_base,
                            requested);
      send_all(writer.tick(now));  // repairs go out at once, as the runtime does
    } else if (const auto* nackfrag = std::get_if<submessages::NackFragSubmessage>(&submessage)) {
      // No tick follows a NACK_FRAG here. Its repairs go out with the writer's tick later in this
      // same step, since run delivers before ticking.
      writer.handle_nackfrag(parsed->guid_prefix, *nackfrag, now);
    }
  }
}

void ReliabilityHarness::check(std::size_t reader, const std::vector<reliable_reader::DeliveredSample>& samples) {
  for (const auto& sample : samples) {
    // The writer index is recovered from the sample's GUID prefix.
    const std::size_t writer = index_of(sample.writer_guid.prefix);
    std::uint64_t& expected = readers_[reader].next_sn[writer];
    // Each writer's samples must arrive in exact order with no gaps or repeats. The first mismatch
    // records a violation and stops checking this batch.
    if (static_cast<std::uint64_t>(sample.sn) != expected) {
      result_.violation = "reader " + std::to_string(reader) + " got sn " + std::to_string(sample.sn) +
                          " of writer " + std::to_string(writer) + ", expected " + std::to_string(expected);
      return;
    }
    if (!is_sample_payload(writer, expected, options_.sample_size, sample.payload.span())) {
      result_.violation = "reader " + std::to_string(reader) + " got a corrupt sn " + std::to_string(sample.sn) +
                          " of writer " + std::to_string(writer);
      return;
    }
    ++expected;
    ++result_.delivered;
  }
}

// Accepts any expected-like result that holds datagrams. An engine error is recorded as a
// violation; otherwise each datagram is sent stamped with the current step.
template <typename Result>
void ReliabilityHarness::send_all(Result datagrams) {
  if (!datagrams) {
    result_.violation = "engine error: " + datagrams.error().to_string();
    return;
  }
  for (const auto& datagram : *datagrams) {
    channel_.send(datagram, step_);
    ++result_.datagrams;
  }
}

bool ReliabilityHarness::complete() const {
  for (const auto& endpoint : readers_) {
    for (const std::uint64_t next : endpoint.next_sn) {
      // A reader is done with a writer when its next expected sn is one past samples_per_writer.
      if (next != options_.samples_per_writer + 1) return false;
    }
  }
  return true;
}

}  // namespace trellic_rtps::reliability_harness
