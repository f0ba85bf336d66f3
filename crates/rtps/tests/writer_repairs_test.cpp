// The bounds a reliable writer keeps when answering requests for repairs:
// a whole sample asked for leaves in paced pieces, all readers together stay
// within the writer's allowance however many there are, and a request whose
// count is not newer is taken again after a quiet time, once per that time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "aligned_decode.hpp"
#include "endpoints/writer_repairs.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_rtps;
using aligned_decode::checked_decode;
using message_builder::OutboundDatagram;
using reader_proxy::ReaderProxy;
using reader_proxy::RequestCount;
using reliable_writer::Datagrams;
using reliable_writer::ReliableWriter;
using reliable_writer::ReliableWriterConfig;
using runtime_clock::RuntimeTime;
using submessages::DataFragSubmessage;
using submessages::DataSubmessage;
using wire_types::EntityKind;
using wire_types::FragmentNumber;
using wire_types::Guid;
using wire_types::Locator;
using wire_types::SequenceNumber;
namespace bounds = writer_repairs;

const Guid kWriter{{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, {{0, 0, 1}, EntityKind::UserWriterWithKey}};
// Large fragments keep a 64 MiB sample to about a thousand datagrams.
constexpr std::uint32_t kFragment = 60000;

// Reader k: its own prefix and its own port, so that what leaves can be
// told apart by target.
Guid reader_guid(std::uint32_t k) {
  return {{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)}},
          {{0, 0, 2}, EntityKind::UserReaderWithKey}};
}

// A writer with readers that have missed its first samples (their send
// cursor stands past them: the writes do not reach them).
ReliableWriter writer_for(std::uint32_t readers, SequenceNumber missed, std::uint32_t fragment_size = kFragment) {
  ReliableWriterConfig config;
  config.guid = kWriter;
  config.history_kind = history_cache::HistoryKind::keep_all();
  config.fragment_size = fragment_size;
  config.mtu = 65000;
  for (std::uint32_t k = 0; k < readers; ++k) {
    ReaderProxy proxy;
    proxy.guid = reader_guid(k);
    proxy.unicast_locators = {Locator::udp_v4({127, 0, 0, 1}, 20000 + k)};
    proxy.highest_sent_sn = missed;
    config.reader_proxies.push_back(std::move(proxy));
  }
  return ReliableWriter(std::move(config));
}

void write_missed(ReliableWriter& writer, int samples, std::size_t size) {
  for (int i = 0; i < samples; ++i) ASSERT_TRUE(writer.write(std::vector<std::uint8_t>(size, 0x5A)).has_value());
}

// The payload octets of DATA and DATA_FRAG in out, per target port.
std::map<std::uint32_t, std::uint64_t> payload_per_port(const Datagrams& out) {
  std::map<std::uint32_t, std::uint64_t> octets;
  for (const OutboundDatagram& datagram : out) {
    const std::uint32_t port = datagram.targets->at(0).port;
    for (const auto& submessage : checked_decode(datagram).submessages) {
      if (const auto* d = std::get_if<DataSubmessage>(&submessage)) octets[port] += d->payload.size();
      if (const auto* f = std::get_if<DataFragSubmessage>(&submessage)) octets[port] += f->fragment.size();
    }
  }
  return octets;
}

std::uint64_t payload_of(const Datagrams& out) {
  std::uint64_t total = 0;
  for (const auto& [port, octets] : payload_per_port(out)) total += octets;
  return total;
}

// The fragment numbers of sample sn in out, in the order they left.
std::vector<FragmentNumber> fragments_of(const Datagrams& out, SequenceNumber sn) {
  std::vector<FragmentNumber> numbers;
  for (const OutboundDatagram& datagram : out) {
    for (const auto& submessage : checked_decode(datagram).submessages) {
      const auto* f = std::get_if<DataFragSubmessage>(&submessage);
      if (f != nullptr && f->writer_sn == sn) numbers.push_back(f->fragment_starting_num);
    }
  }
  return numbers;
}

TEST(WriterRepairs, AWholeSampleAskedForLeavesInPacedPieces) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {
      {"two fragments", kFragment + 1},
      {"a few bursts", 2 << 20},
      {"64 MiB", 64 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableWriter writer = writer_for(1, 1);
    write_missed(writer, 1, c.size);
    const std::uint64_t total = (c.size + kFragment - 1) / kFragment;
    const SequenceNumber wanted[] = {1};
    RuntimeTime now(1s);
    writer.handle_acknack(reader_guid(0).prefix, reader_guid(0).entity_id, 1, wanted, RequestCount{1, now});
    std::vector<FragmentNumber> sent;
    std::uint32_t count = 1;
    for (int tick = 0; tick < 2000 && sent.size() < total; ++tick, now += 5ms) {
      // The reader keeps asking for the sample meanwhile: that continues it.
      if (tick % 20 == 19) writer.handle_acknack(reader_guid(0).prefix, reader_guid(0).entity_id, 1, wanted, RequestCount{++count, now});
      const Datagrams out = writer.tick(now).value();
      // No tick sends more than the reader's burst and the fragment that crosses it.
      EXPECT_LE(payload_of(out), bounds::kRepairBurstBytes + kFragment) << tick;
      for (const FragmentNumber f : fragments_of(out, 1)) sent.push_back(f);
    }
    // Every fragment once, in order.
    std::vector<FragmentNumber> expected;
    for (FragmentNumber f = 1; f <= total; ++f) expected.push_back(f);
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(writer.reader_proxies()[0].requested_sns.empty());
  }
}

TEST(WriterRepairs, AllReadersTogetherStayWithinTheWritersBound) {
  // Every reader asks for the whole backlog with a fresh count before each
  // tick, ticks 5 ms apart for one second (ten heartbeat periods). With
  // asks_between, each also asks 1, 2 and 3 ms after every tick and is
  // answered at once, as the receive path does: what leaves then is charged
  // to the tick before.
  constexpr int kTicks = 200;
  constexpr std::uint64_t kPeriods = 10;
  struct Case {
    std::uint32_t readers;
    bool asks_between;
  };
  const Case cases[] = {{1, false}, {2, false}, {10, false}, {40, false}, {1, true}, {2, true}, {10, true}};
  for (const auto& [readers, asks_between] : cases) {
    SCOPED_TRACE(std::to_string(readers) + " readers" + (asks_between ? ", asking between ticks" : ""));
    ReliableWriter writer = writer_for(readers, 19);
    write_missed(writer, 19, 2 << 20);
    std::vector<SequenceNumber> wanted;
    for (SequenceNumber sn = 1; sn <= 19; ++sn) wanted.push_back(sn);
    const std::vector<std::chrono::milliseconds> offsets =
        asks_between ? std::vector{0ms, 1ms, 2ms, 3ms} : std::vector{0ms};
    std::map<std::uint32_t, std::uint64_t> received;
    std::uint64_t total = 0;
    std::uint32_t count = 0;
    RuntimeTime now(1s);
    for (int tick = 0; tick < kTicks; ++tick, now += 5ms) {
      std::uint64_t this_tick = 0;
      std::map<std::uint32_t, std::uint64_t> this_tick_per_reader;
      for (const auto offset : offsets) {
        ++count;
        for (std::uint32_t k = 0; k < readers; ++k) {
          writer.handle_acknack(reader_guid(k).prefix, reader_guid(k).entity_id, 1, wanted, RequestCount{count, now + offset});
        }
        for (const auto& [port, octets] : payload_per_port(writer.tick(now + offset).value())) {
          received[port] += octets;
          this_tick += octets;
          this_tick_per_reader[port] += octets;
        }
      }
      // The writer's burst and the one fragment that crosses it, however
      // many readers ask and whenever in the tick; each reader's likewise.
      EXPECT_LE(this_tick, bounds::kWriterRepairBurstBytes + kFragment) << tick;
      for (const auto& [port, octets] : this_tick_per_reader) {
        EXPECT_LE(octets, bounds::kRepairBurstBytes + kFragment) << tick << " " << port;
      }
      total += this_tick;
    }
    // What crosses an allowance is paid back from its next refill.
    EXPECT_LE(total, bounds::kWriterRepairBurstBytes + kPeriods * bounds::kWriterRepairBytesPerPeriod + kFragment);
    // One reader alone is held to its own bound, two are not held back by the writer's.
    if (readers == 1) {
      EXPECT_LE(total, bounds::kRepairBurstBytes + kPeriods * bounds::kRepairBytesPerPeriod + kFragment);
    }
    if (readers == 2) {
      EXPECT_GE(total, 2 * kTicks * static_cast<std::uint64_t>(bounds::kRepairBurstBytes) * 9 / 10);
    }
    // Nobody is starved: each gets a fair part of what the writer sent.
    ASSERT_EQ(received.size(), readers);
    for (const auto& [port, octets] : received) EXPECT_GE(octets, total / readers / 2) << port;
  }
}

TEST(WriterRepairs, ACountNotNewerIsTakenAgainOnlyAfterTheQuietTime) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::chrono::milliseconds>> requests;  // count, time
    std::size_t answered;
  };
  const Case cases[] = {
      {"fresh counts", {{1, 0ms}, {2, 10ms}, {3, 20ms}}, 3},
      {"a count that starts again after the quiet time", {{1014, 0ms}, {1, 600ms}, {2, 700ms}}, 3},
      {"a count that starts again at once waits for it", {{1014, 0ms}, {1, 100ms}, {2, 200ms}, {3, 510ms}}, 2},
      {"one count repeated: once per quiet time", {{7, 0ms}, {7, 100ms}, {7, 300ms}, {7, 500ms}, {7, 900ms},
                                                   {7, 1000ms}}, 3},
      {"an older count soon after", {{7, 0ms}, {6, 100ms}, {8, 200ms}}, 2},
  };
  for (const bool fragments : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fragments ? "NACK_FRAG: " : "ACKNACK: ") + c.name);
      // Small samples: the allowance never holds an answer back.
      ReliableWriter writer = writer_for(1, 1, 1000);
      write_missed(writer, 1, 3000);
      std::size_t answered = 0;
      for (const auto& [count, at] : c.requests) {
        const RuntimeTime now = RuntimeTime(1s) + at;
        if (fragments) {
          submessages::NackFragSubmessage request;
          request.reader_id = reader_guid(0).entity_id;
          request.writer_id = kWriter.entity_id;
          request.writer_sn = 1;
          request.fragment_number_state = {1, 1, {0x80000000}};
          request.count = count;
          writer.handle_nackfrag(reader_guid(0).prefix, request, now);
        } else {
          const SequenceNumber wanted[] = {1};
          writer.handle_acknack(reader_guid(0).prefix, reader_guid(0).entity_id, 1, wanted, RequestCount{count, now});
        }
        answered += fragments_of(writer.tick(now).value(), 1).empty() ? 0 : 1;
      }
      EXPECT_EQ(answered, c.answered);
    }
  }
}

}  // namespace
