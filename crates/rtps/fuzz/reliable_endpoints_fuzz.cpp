// A reliable reader and a reliable writer fed arbitrary datagrams. Input: one
// octet of reader settings (bit 0: best-effort reader, bit 1: best-effort
// writer proxy, bit 2: records whose time step has bit 7 set switch the
// reader between accepting and not, and on resuming give it room for as many
// samples as the step's low four bits say, bit 3: the reader does not count its
// losses, bit 4: a record of even length comes from the peers' announced
// address, one of odd length from a stranger's; else from where is not
// known), then a sequence of records, each a time
// step (1 octet, in milliseconds), a length (2 octets, little endian) and
// that many octets of datagram. Every submessage is handed to both endpoints
// as if it came from their matched peer, so any sequence and fragment
// numbers reach the protocol state. The reader must release samples in
// strictly ascending order, keep its sets and assemblers within their
// bounds, and every call must end in bounded time and memory. The writer
// runs with flow control and a route wider than its mtu, and writes one more
// sample after each record whenever its window lets it, so held datagrams,
// the window and the history kept for it meet whatever acknowledgements
// arrive.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"

namespace {

using namespace trellic_rtps;
using wire_types::EntityId;
using wire_types::EntityKind;
using wire_types::Guid;
using wire_types::SequenceNumber;

const Guid kWriter{{{0xA0}}, {{0, 0, 1}, EntityKind::UserWriterWithKey}};
const Guid kReader{{{0xB0}}, {{0, 0, 2}, EntityKind::UserReaderWithKey}};
// Small budgets, so that fuzzed fragments reach them.
constexpr std::uint64_t kAssemblerBytesTotal = 65536;
constexpr std::uint64_t kAssemblerBytesPerWriter = 49152;
constexpr std::uint64_t kReorderBytes = 16384;
constexpr std::uint64_t kReorderCapacity = 256;
const wire_types::Locator kAnnounced = wire_types::Locator::udp_v4({127, 0, 0, 1}, 7411);
const wire_types::Locator kStranger = wire_types::Locator::udp_v4({127, 0, 0, 3}, 7411);

void require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Endpoints {
  reliable_reader::ReliableReader reader;
  reliable_writer::ReliableWriter writer;
  SequenceNumber last_released = 0;
  runtime_clock::RuntimeTime now{};
  std::optional<wire_types::Locator> from;  // the address of the record in hand

  void released(const std::vector<reliable_reader::DeliveredSample>& samples) {
    for (const auto& sample : samples) {
      require(sample.sn > last_released);
      last_released = sample.sn;
    }
  }

  void require_bounded() const {
    for (const auto& state : reader.writers()) {
      require(state.proxy.irrelevant.run_count() <= writer_proxy::kMaxIrrelevantRuns);
      // One run up to the cursor, and one per sample waiting above it or,
      // out of line from a stranger, within the reorder capacity.
      require(state.proxy.received.run_count() <= std::max(state.reorder.len() + 1, kReorderCapacity + 2));
      require(state.assembler.buffered_bytes() <= kAssemblerBytesPerWriter);
      require(state.assembler.buffered_bytes() <= kAssemblerBytesTotal);
      require(state.reorder_bytes <= kReorderBytes);
    }
  }

  template <typename Submessage>
  static Submessage from_writer(Submessage s) {
    s.writer_id = kWriter.entity_id;
    return s;
  }

  void feed(const datagram::ParsedSubmessage& submessage) {
    const announced_sources::Sender source{kWriter.prefix, from};
    const announced_sources::Sender reader_source{kReader.prefix, from};
    if (auto* d = std::get_if<submessages::DataSubmessage>(&submessage)) {
      released(reader.handle_data(source, from_writer(*d)));
    } else if (auto* f = std::get_if<submessages::DataFragSubmessage>(&submessage)) {
      released(reader.handle_data_frag(source, from_writer(*f), now));
    } else if (auto* h = std::get_if<submessages::HeartbeatSubmessage>(&submessage)) {
      (void)reader.skip_is_plausible(source, from_writer(*h), now);
      released(reader.handle_heartbeat(source, from_writer(*h), now));
      (void)reader.tick_outbound(now);
    } else if (auto* g = std::get_if<submessages::GapSubmessage>(&submessage)) {
      (void)reader.skip_is_plausible(source, from_writer(*g), now);
      released(reader.handle_gap(source, from_writer(*g)));
    } else if (auto* a = std::get_if<submessages::AckNackSubmessage>(&submessage)) {
      writer.handle_acknack(reader_source, kReader.entity_id, a->reader_sn_state.bitmap_base,
                            a->reader_sn_state.set_sequence_numbers(), reader_proxy::RequestCount{a->count, now});
      (void)writer.tick(now);
    } else if (auto* n = std::get_if<submessages::NackFragSubmessage>(&submessage)) {
      auto request = from_writer(*n);
      request.reader_id = kReader.entity_id;
      writer.handle_nackfrag(reader_source, request, now);
    }
  }
};

Endpoints make_endpoints(std::uint8_t settings) {
  reliable_reader::ReliableReaderConfig reader_config;
  reader_config.guid = kReader;
  reader_config.reliable = (settings & 0x01) == 0;
  reader_config.assembler_bytes_total = kAssemblerBytesTotal;
  reader_config.assembler_caps.max_buffered_bytes = kAssemblerBytesPerWriter;
  reader_config.reorder_bytes_max = kReorderBytes;
  reader_config.counts_losses = (settings & 0x08) == 0;
  reader_config.reorder_capacity = kReorderCapacity;
  writer_proxy::WriterProxy writer_proxy;
  writer_proxy.guid = kWriter;
  writer_proxy.unicast_locators = {kAnnounced};
  writer_proxy.reliable = (settings & 0x02) == 0;
  reader_config.writer_proxies = {writer_proxy};

  reliable_writer::ReliableWriterConfig writer_config;
  writer_config.guid = kWriter;
  reader_proxy::ReaderProxy reader_proxy;
  reader_proxy.guid = kReader;
  reader_proxy.unicast_locators = {wire_types::Locator::udp_v4({127, 0, 0, 1}, 7410)};
  writer_config.reader_proxies = {reader_proxy};
  writer_config.window_bytes = 16384;
  // A silent reader's place in the history is held to the same octets.
  writer_config.silent_reader_retention_bytes = 16384;
  writer_config.route_datagram_size = [](std::span<const wire_types::Locator>) -> std::uint64_t { return 9000; };

  Endpoints endpoints{reliable_reader::ReliableReader(reader_config),
                      reliable_writer::ReliableWriter(writer_config)};
  // Some history to repair: small samples and one of three fragments.
  for (std::size_t size : {8, 3000, 1, 0}) (void)endpoints.writer.write(std::vector<std::uint8_t>(size, 0x5A));
  return endpoints;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t settings = data[0];
  Endpoints endpoints = make_endpoints(settings);
  std::span<const std::uint8_t> input(data + 1, size - 1);
  while (input.size() >= 3) {
    endpoints.now += std::chrono::milliseconds(input[0] & 0x7F);
    if ((settings & 0x04) != 0 && (input[0] & 0x80) != 0) {
      const bool resuming = !endpoints.reader.accepting();
      endpoints.reader.set_accepting(resuming, endpoints.now);
      if (resuming) {
        // The consumer made room for a few samples: what waited goes first.
        endpoints.reader.set_release_room(input[0] & 0x0F, 4096);
        std::vector<reliable_reader::DeliveredSample> held;
        endpoints.reader.release_held(held);
        endpoints.released(held);
      }
    }
    const std::size_t length = std::min<std::size_t>(input[1] | std::size_t{input[2]} << 8, input.size() - 3);
    endpoints.from.reset();
    if ((settings & 0x10) != 0) endpoints.from = length % 2 == 0 ? kAnnounced : kStranger;
    const auto parsed = datagram::decode_datagram(input.subspan(3, length));
    input = input.subspan(3 + length);
    if (parsed) {
      for (const auto& submessage : parsed->submessages) endpoints.feed(submessage);
    }
    (void)endpoints.reader.tick_outbound(endpoints.now);
    (void)endpoints.writer.tick(endpoints.now);
    if (!endpoints.writer.window_wait(endpoints.now)) {
      (void)endpoints.writer.write_with_heartbeat(std::vector<std::uint8_t>(length * 7 % 12000, 0x5A), endpoints.now);
      endpoints.writer.fragments_sent();
    }
    require(endpoints.writer.history().len() <= 32 + 16384 / reliable_writer::kSampleOverhead + 2);
    endpoints.require_bounded();
  }
  return 0;
}
