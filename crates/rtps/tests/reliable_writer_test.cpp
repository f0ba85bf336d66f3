#include "trellic/rtps/endpoints/reliable_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "aligned_decode.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"

using namespace std::chrono_literals;
using trellic_rtps::WireError;
using trellic_rtps::aligned_decode::checked_decode;
using trellic_rtps::history_cache::HistoryKind;
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::reader_proxy::ReaderProxy;
using trellic_rtps::reader_proxy::RequestCount;
using trellic_rtps::reliable_writer::Datagrams;
using trellic_rtps::reliable_writer::fragment_range;
using trellic_rtps::reliable_writer::ReliableWriter;
using trellic_rtps::reliable_writer::ReliableWriterConfig;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::reliable_reader::ReliableReaderConfig;
using trellic_rtps::submessages::AckNackSubmessage;
using trellic_rtps::writer_proxy::WriterProxy;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessages::DataFragSubmessage;
using trellic_rtps::submessages::DataSubmessage;
using trellic_rtps::submessages::FragmentNumberSet;
using trellic_rtps::submessages::GapSubmessage;
using trellic_rtps::submessages::HeartbeatSubmessage;
using trellic_rtps::submessages::NackFragSubmessage;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::wire_types::SequenceNumber;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Guid kWriterGuid{{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, {{0, 0, 1}, EntityKind::UserWriterWithKey}};
const Guid kReaderA{{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}, {{0, 0, 2}, EntityKind::UserReaderWithKey}};
const Guid kReaderB{{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}}, {{0, 0, 2}, EntityKind::UserReaderWithKey}};
const Guid kReaderC{{{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}, {{0, 0, 2}, EntityKind::UserReaderWithKey}};

ReaderProxy reader(const Guid& guid, SequenceNumber highest_sent = 0) {
  ReaderProxy proxy;
  proxy.guid = guid;
  proxy.unicast_locators = {Locator::udp_v4({127, 0, 0, guid.prefix.bytes[0]}, 7400)};
  proxy.highest_sent_sn = highest_sent;
  return proxy;
}

ReliableWriterConfig config(std::vector<ReaderProxy> readers, HistoryKind kind = HistoryKind::keep_all(),
                            std::uint64_t max_samples = 1024) {
  ReliableWriterConfig c;
  c.guid = kWriterGuid;
  c.reader_proxies = std::move(readers);
  c.history_kind = kind;
  c.max_samples = max_samples;
  c.fragment_size = 200;
  return c;
}

Bytes payload(std::size_t size, std::uint8_t fill = 0xAA) { return Bytes(size, fill); }

// "[DATA 1 HEARTBEAT 1-3]" per datagram, with the first target's last octet
// ("@2") when the datagrams go to different readers.
std::string describe(const Datagrams& datagrams, bool with_target = false) {
  std::string text;
  for (const auto& datagram : datagrams) {
    text += "[";
    if (with_target) text += "@" + std::to_string(datagram.targets->front().address[15]) + " ";
    const auto parsed = checked_decode(datagram);
    std::string parts;
    for (const auto& submessage : parsed.submessages) {
      if (!parts.empty()) parts += " ";
      if (auto* d = std::get_if<DataSubmessage>(&submessage)) {
        parts += "DATA " + std::to_string(d->writer_sn);
      } else if (auto* f = std::get_if<DataFragSubmessage>(&submessage)) {
        parts += "FRAG " + std::to_string(f->writer_sn) + "/" + std::to_string(f->fragment_starting_num);
      } else if (auto* h = std::get_if<HeartbeatSubmessage>(&submessage)) {
        // "F": the final flag, the reader need not answer.
        parts += "HB " + std::to_string(h->first_sn) + "-" + std::to_string(h->last_sn) + (h->final_flag ? "F" : "");
      } else if (auto* g = std::get_if<GapSubmessage>(&submessage)) {
        parts += "GAP " + std::to_string(g->gap_start) + "<" + std::to_string(g->gap_list.bitmap_base) + "/" +
                 std::to_string(g->gap_list.num_bits);
      } else {
        parts += "?";
      }
    }
    text += parts + "]";
  }
  return text;
}

// Each with a newer count, as a reader sends them.
NackFragSubmessage nackfrag(SequenceNumber sn, FragmentNumberSet set, EntityId writer = kWriterGuid.entity_id) {
  static std::uint32_t count = 0;
  NackFragSubmessage n;
  n.count = ++count;
  n.reader_id = kReaderA.entity_id;
  n.writer_id = writer;
  n.writer_sn = sn;
  n.fragment_number_state = std::move(set);
  return n;
}

void write_n(ReliableWriter& writer, int n, std::size_t size = 100) {
  for (int i = 0; i < n; ++i) ASSERT_TRUE(writer.write(payload(size)).has_value());
}

}  // namespace

TEST(ReliableWriter, NewSamplesGoOnlyToReadersInStep) {
  ReliableWriter writer(config({reader(kReaderA)}));
  write_n(writer, 5);
  writer.add_reader_proxy(reader(kReaderB));  // joins with history 1..5 unsent
  const auto out = writer.write_with_heartbeat(payload(12), RuntimeTime(1s)).value();
  EXPECT_EQ(describe(out, true), "[@2 DATA 6 HB 1-6][@3 HB 1-6]");
  EXPECT_EQ(writer.reader_proxies()[1].highest_sent_sn, 1);
  // B asks for what it lacks and gets it with the next tick.
  const SequenceNumber wanted[] = {1, 6};
  writer.handle_acknack(kReaderB.prefix, kReaderB.entity_id, 1, wanted);
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1s)).value(), true), "[@3 DATA 1 DATA 6]");
}

TEST(ReliableWriter, TheHeartbeatOfAWriteRidesInTheSamplesLastDatagramWhenItFits) {
  struct Case {
    std::uint64_t mtu;
    std::size_t size;
    const char* datagrams;
  };
  // A DATA of n payload octets takes 20 + 4 + 20 + n octets, a HEARTBEAT 32;
  // fragments of 200 octets take 20 + 4 + 32 + 200.
  const Case cases[] = {
      {1472, 100, "[@2 DATA 1 HB 1-1]"},
      {176, 100, "[@2 DATA 1 HB 1-1]"},
      {175, 100, "[@2 DATA 1][@2 HB 1-1]"},
      {1472, 452, "[@2 FRAG 1/1][@2 FRAG 1/2][@2 FRAG 1/3 HB 1-1]"},
  };
  for (const auto& c : cases) {
    auto settings = config({reader(kReaderA)});
    settings.mtu = c.mtu;
    ReliableWriter writer(settings);
    EXPECT_EQ(describe(writer.write_with_heartbeat(payload(c.size), RuntimeTime(1s)).value(), true), c.datagrams)
        << c.mtu << " " << c.size;
  }
}

TEST(ReliableWriter, RewritesTheEncapsulationForXcdr1ReadersOnFirstSend) {
  struct Case {
    Bytes written;
    Bytes first_send;
  };
  const Case cases[] = {
      {{0, 7, 0, 0, 0xAA}, {0, 1, 0, 0, 0xAA}},
      {{0, 1, 0, 0, 0xAA}, {0, 1, 0, 0, 0xAA}},
      {{0, 7, 0}, {0, 7, 0}},
      // Samples framed under another encoding by their writer go out as they are.
      {{0, 3, 0, 0, 0xAA}, {0, 3, 0, 0, 0xAA}},
      {{0, 0, 0, 0, 0xAA}, {0, 0, 0, 0, 0xAA}},
  };
  for (const auto& c : cases) {
    ReaderProxy xcdr1 = reader(kReaderA);
    xcdr1.representation = 0;
    ReliableWriter writer(config({xcdr1}));
    const auto out = writer.write(c.written).value();
    const auto parsed = checked_decode(out.at(0));
    const auto sent = std::get<DataSubmessage>(parsed.submessages.at(0)).payload.span();
    EXPECT_EQ(Bytes(sent.begin(), sent.end()), c.first_send);
    EXPECT_EQ(writer.history().get(1)->payload.span().size(), c.written.size());
    EXPECT_EQ(writer.history().get(1)->payload.span()[1], c.written[1]);
    // Repairs carry the sample as stored.
    const SequenceNumber wanted[] = {1};
    writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, wanted);
    const auto repair = checked_decode(writer.tick(RuntimeTime(0s)).value().at(0));
    const auto resent = std::get<DataSubmessage>(repair.submessages.at(0)).payload.span();
    EXPECT_EQ(Bytes(resent.begin(), resent.end()), c.written);
  }
}

TEST(ReliableWriter, AnswersAcknowledgementsOnTheNextTick) {
  struct Case {
    const char* name;
    int written;
    HistoryKind kind;
    SequenceNumber base;
    std::vector<SequenceNumber> requested;
    SequenceNumber acked;
    std::string repairs;  // of a tick before the heartbeat is due
  };
  const Case cases[] = {
      {"records above the acknowledgement", 5, HistoryKind::keep_all(), 4, {2, 5}, 3, "[DATA 5]"},
      {"evicted samples get a GAP", 5, HistoryKind::keep_last(2), 1, {1, 2, 4}, 0, "[GAP 1<2/0 GAP 2<3/0 DATA 4]"},
      // Never-written numbers are not answered, and the acknowledgement is clamped.
      {"nothing beyond the last written", 3, HistoryKind::keep_all(), 9, {3, 4, 100}, 3, ""},
      {"requests beyond the last written", 3, HistoryKind::keep_all(), 1, {3, 4, 100}, 0, "[DATA 3]"},
      // The first acknowledgement before any sample is answered by the introduction.
      {"nothing written", 0, HistoryKind::keep_all(), 1, {1, 2}, 0, "[HB 1-0]"},
      {"extreme base", 3, HistoryKind::keep_all(), INT64_MIN, {INT64_MIN, -1, 0, 2}, 0, "[DATA 2]"},
      {"large samples go out in fragments", 3, HistoryKind::keep_all(), 1, {2}, 0, "[FRAG 2/1][FRAG 2/2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableWriter writer(config({reader(kReaderA)}, c.kind));
    write_n(writer, c.written, c.name[0] == 'l' ? 300 : 100);
    ASSERT_TRUE(writer.tick(RuntimeTime(0s)).has_value());  // the first heartbeat
    writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, c.base, c.requested);
    EXPECT_EQ(writer.reader_proxies()[0].acked_sn, c.acked);
    EXPECT_EQ(describe(writer.tick(RuntimeTime(10ms)).value()), c.repairs);
    EXPECT_EQ(describe(writer.tick(RuntimeTime(20ms)).value()), "");  // answered once
  }
}

// Matching starts a volatile reader at the newest sample. Told by a
// heartbeat that older ones exist, it asks for them and holds what came after
// until it knows they will not come.
TEST(ReliableWriter, AReaderAskingForSamplesFromBeforeItsStartIsToldTheyWillNotCome) {
  ReliableWriter writer(config({reader(kReaderA)}));
  write_n(writer, 5, 500);
  ReaderProxy late = reader(kReaderB, 5);
  late.acked_sn = 5;
  writer.add_reader_proxy(late);
  ASSERT_TRUE(writer.write_with_heartbeat(payload(12), RuntimeTime(1s)).has_value());
  const SequenceNumber before_start[] = {1, 2, 3, 4, 5};
  writer.handle_acknack(kReaderB.prefix, kReaderB.entity_id, 1, before_start);
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1s)).value(), true), "[@3 GAP 1<6/0]");
  // A fragment of a sample from before its start is answered alike, and the
  // reader's acknowledgement stays where matching put it.
  writer.handle_nackfrag(kReaderB.prefix, nackfrag(3, {1, 1, {0x80000000}}), RuntimeTime(1s));
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1s)).value(), true), "[@3 GAP 3<4/0]");
  EXPECT_EQ(writer.reader_proxies()[1].acked_sn, 5);
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1s)).value(), true), "");
}

TEST(ReliableWriter, AcknowledgementNeverDecreases) {
  ReliableWriter writer(config({reader(kReaderA)}));
  write_n(writer, 5);
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 4, {});
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, {});
  EXPECT_EQ(writer.reader_proxies()[0].acked_sn, 3);
}

TEST(ReliableWriter, PacksRepairsAndHeartbeatIntoDatagrams) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // of samples 1, 2, 3; fragment size 200
    std::string tick;
  };
  const Case cases[] = {
      {"small samples share one datagram", {100, 100, 100}, "[DATA 1 DATA 2 DATA 3 HB 1-3]"},
      {"a large one in between", {100, 300, 100}, "[DATA 1][FRAG 2/1][FRAG 2/2][DATA 3 HB 1-3]"},
      {"mtu splits the packed ones", {720, 720, 12}, "[DATA 1][DATA 2 DATA 3 HB 1-3]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = config({reader(kReaderA, 3)});
    cfg.fragment_size = c.name[0] == 'm' ? 1000 : 200;
    ReliableWriter writer(cfg);
    for (std::size_t size : c.sizes) ASSERT_TRUE(writer.write(payload(size)).has_value());
    const SequenceNumber wanted[] = {1, 2, 3};
    writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, wanted);
    EXPECT_EQ(describe(writer.tick(RuntimeTime(0s)).value()), c.tick);
  }
}

TEST(ReliableWriter, HeartbeatSchedule) {
  ReliableWriter writer(config({reader(kReaderA), reader(kReaderB)}));
  // Empty history: each reader is told once where the writer stands (first
  // 1, last 0), and the periodic heartbeat stays due.
  EXPECT_EQ(describe(writer.tick(RuntimeTime(0s)).value()), "[HB 1-0][HB 1-0]");
  EXPECT_EQ(describe(writer.tick(RuntimeTime(0s)).value()), "");
  // Answered, it is told once more and asked again (see the next test);
  // answered again, no more.
  for (const Guid& r : {kReaderA, kReaderB}) writer.handle_acknack(r.prefix, r.entity_id, 1, {});
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1ms)).value()), "[HB 1-0][HB 1-0]");
  for (const Guid& r : {kReaderA, kReaderB}) writer.handle_acknack(r.prefix, r.entity_id, 1, {});
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1000ms)).value()), "");
  write_n(writer, 3);
  const auto due = writer.tick(RuntimeTime(2000ms)).value();
  EXPECT_EQ(describe(due, true), "[@2 HB 1-3][@3 HB 1-3]");
  struct Step {
    std::chrono::milliseconds now;
    bool sends;
  };
  for (const auto& step : {Step{2099ms, false}, Step{1000ms, false}, Step{2100ms, true}, Step{2150ms, false}}) {
    SCOPED_TRACE(step.now.count());
    EXPECT_EQ(writer.tick(RuntimeTime(step.now)).value().size(), step.sends ? 2u : 0u);
  }
  // A reader that acknowledged everything is owed no heartbeat; one that
  // acknowledged part is told from its first unacknowledged sample.
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 4, {});
  writer.handle_acknack(kReaderB.prefix, kReaderB.entity_id, 2, {});
  EXPECT_EQ(describe(writer.tick(RuntimeTime(2200ms)).value(), true), "[@3 HB 2-3]");
  // Adding a reader makes the heartbeat due at once.
  writer.add_reader_proxy(reader(kReaderB));
  EXPECT_EQ(describe(writer.tick(RuntimeTime(2201ms)).value(), true), "[@3 HB 1-3]");
}

// A peer may take the first heartbeat it hears as the point to start from.
// The introduction can reach it before its discovery knows the writer and be
// dropped, and the peer may acknowledge of its own accord on matching; its
// first acknowledgement then gets the introduction again, asking for an
// answer, until it answers: only then does the reader count as knowing the
// writer, so that the first sample, fragmented or not, is not taken as
// already past.
TEST(ReliableWriter, AReaderThatMissedItsIntroductionGetsItAgainUntilItAnswers) {
  ReliableWriter writer(config({reader(kReaderA)}));
  EXPECT_EQ(describe(writer.tick(RuntimeTime(0s)).value()), "[HB 1-0]");  // dropped unseen
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, {});                                 // of its own accord
  EXPECT_FALSE(writer.reader_proxies()[0].knows_writer);
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1ms)).value()), "[HB 1-0]");  // lost as well
  EXPECT_EQ(describe(writer.tick(RuntimeTime(50ms)).value()), "");
  EXPECT_EQ(describe(writer.tick(RuntimeTime(101ms)).value()), "[HB 1-0]");
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, {});
  EXPECT_TRUE(writer.reader_proxies()[0].knows_writer);
  // A reader that answers every heartbeat does not start an exchange
  // without end.
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, {});
  EXPECT_EQ(describe(writer.tick(RuntimeTime(102ms)).value()), "");
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1000ms)).value()), "");
  auto written = writer.write_with_heartbeat(payload(300), RuntimeTime(1001ms));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(describe(*written), "[FRAG 1/1][FRAG 1/2 HB 1-1]");

  // A reader that first acknowledges once samples are held is told by the
  // periodic heartbeat, which names them.
  ReliableWriter late(config({reader(kReaderA)}));
  ASSERT_TRUE(late.tick(RuntimeTime(0s)).has_value());
  ASSERT_TRUE(late.write(payload(100)).has_value());
  late.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, {});
  EXPECT_EQ(describe(late.tick(RuntimeTime(1ms)).value()), "[HB 1-1]");

  // A reader whose acknowledgement names a sample knows the writer.
  ReliableWriter acknowledged(config({reader(kReaderA)}));
  ASSERT_TRUE(acknowledged.write(payload(100)).has_value());
  acknowledged.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 2, {});
  EXPECT_TRUE(acknowledged.reader_proxies()[0].knows_writer);
}

namespace {

// A writer with an empty history and a reliable reader meeting over a
// channel that loses the datagrams whose numbers (from 0, per direction) are
// listed; both are ticked every 5 ms as the runtime does.
struct FirstContact {
  ReliableWriter writer{config({})};
  ReliableReader reader{ReliableReaderConfig{.guid = kReaderA}};
  std::set<int> lost_to_reader;
  std::set<int> lost_to_writer;
  int sent_to_reader = 0;
  int sent_to_writer = 0;

  static WriterProxy writer_proxy() {
    WriterProxy proxy;
    proxy.guid = kWriterGuid;
    proxy.unicast_locators = {Locator::udp_v4({127, 0, 0, 1}, 7410)};
    return proxy;
  }

  void step(RuntimeTime now) {
    // Held in a local: a range-for over .value() of a temporary would outlive it.
    const auto to_reader = writer.tick(now).value();
    for (const auto& datagram : to_reader) {
      if (lost_to_reader.contains(sent_to_reader++)) continue;
      const auto parsed = checked_decode(datagram);
      for (const auto& submessage : parsed.submessages) {
        if (const auto* h = std::get_if<HeartbeatSubmessage>(&submessage)) {
          reader.handle_heartbeat(parsed.guid_prefix, *h, now);
        }
      }
    }
    const auto to_writer = reader.tick_outbound(now).value();
    for (const auto& datagram : to_writer) {
      if (lost_to_writer.contains(sent_to_writer++)) continue;
      const auto parsed = trellic_rtps::datagram::decode_datagram(datagram.bytes).value();
      for (const auto& submessage : parsed.submessages) {
        if (const auto* a = std::get_if<AckNackSubmessage>(&submessage)) {
          writer.handle_acknack(parsed.guid_prefix, a->reader_id, a->reader_sn_state.bitmap_base,
                                a->reader_sn_state.set_sequence_numbers(), RequestCount{a->count, now});
        }
      }
    }
  }
};

}  // namespace

// Matching waits until the reader has shown it knows the writer. Before any
// sample, the introduction is all there is to answer: it is repeated until
// the reader has answered one sent after its first acknowledgement,
// whichever datagram of the first exchange was lost.
TEST(ReliableWriter, FirstContactSurvivesALostDatagram) {
  struct Case {
    const char* name;
    // The reader matches the writer this many steps before the writer matches
    // it, acknowledging at once (ignored: the writer does not know it yet).
    int reader_ahead;
    std::set<int> lost_to_reader;
    std::set<int> lost_to_writer;
  };
  const Case cases[] = {
      {"introduction lost", 0, {0}, {}},
      {"answer lost", 0, {}, {0}},
      {"introduction after the first answer lost", 0, {1}, {}},
      {"second answer lost", 0, {}, {1}},
      {"answer before the writer matched the reader", 3, {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirstContact contact;
    contact.lost_to_reader = c.lost_to_reader;
    contact.lost_to_writer = c.lost_to_writer;
    const auto match_reader = [&] { contact.writer.add_reader_proxy(reader(kReaderA)); };
    if (c.reader_ahead == 0) {
      contact.reader =
          ReliableReader(ReliableReaderConfig{.guid = kReaderA, .writer_proxies = {FirstContact::writer_proxy()}});
      match_reader();
    } else {
      contact.reader.add_writer_proxy(contact.writer_proxy());
    }
    const auto counted = [&] {
      return contact.writer.has_reader_proxy(kReaderA) && contact.writer.reader_proxies()[0].knows_writer;
    };
    RuntimeTime now(1s);
    for (int step = 0; step < 100 && !counted(); ++step, now += 5ms) {
      if (step == c.reader_ahead && c.reader_ahead != 0) match_reader();
      contact.step(now);
    }
    EXPECT_TRUE(counted()) << "after 500 ms";
    // Answered, the writer falls silent.
    const int before = contact.sent_to_reader;
    for (int step = 0; step < 2000; ++step, now += 5ms) contact.step(now);
    EXPECT_EQ(contact.sent_to_reader - before, 0);
  }
}

// A writer whose readers acknowledged everything sends nothing however long
// it runs. Whatever gives a reliable reader something to acknowledge, or
// brings one that has not answered yet, heartbeats that reader again until
// it answers; a best-effort reader never answers and is not heartbeated.
TEST(ReliableWriter, HeartbeatsOnlyWhileAReaderOwesAnAnswer) {
  ReaderProxy best_effort = reader(kReaderC);
  best_effort.reliable = false;
  ReaderProxy after_the_history = reader(kReaderC);  // as matching starts a volatile reader
  after_the_history.acked_sn = after_the_history.highest_sent_sn = 2;
  struct Case {
    const char* name;
    std::function<void(ReliableWriter&)> event;
    const char* heartbeats;  // of the first tick after it
  };
  const Case cases[] = {
      {"nothing happens", [](ReliableWriter&) {}, ""},
      {"a write", [](ReliableWriter& w) { ASSERT_TRUE(w.write(payload(100)).has_value()); },
       "[@2 HB 3-3][@3 HB 3-3]"},
      {"a new reader", [](ReliableWriter& w) { w.add_reader_proxy(reader(kReaderC)); }, "[@4 HB 1-2]"},
      {"a replaced reader", [](ReliableWriter& w) { w.add_reader_proxy(reader(kReaderB)); }, "[@3 HB 1-2]"},
      {"a new reader starting after the history", [&](ReliableWriter& w) { w.add_reader_proxy(after_the_history); },
       "[@4 HB 3-2]"},
      {"a new best-effort reader", [&](ReliableWriter& w) { w.add_reader_proxy(best_effort); }, ""},
  };
  const auto quiet_for_ten_seconds = [](ReliableWriter& writer, RuntimeTime from) {
    for (auto t = 100ms; t <= 10s; t += 100ms) {
      const auto out = writer.tick(from + t).value();
      if (!out.empty()) return "at +" + std::to_string(t.count()) + " ms: " + describe(out, true);
    }
    return std::string();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableWriter writer(config({reader(kReaderA), reader(kReaderB)}));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(writer.write_with_heartbeat(payload(100), RuntimeTime(0s)).has_value());
    writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 3, {});
    writer.handle_acknack(kReaderB.prefix, kReaderB.entity_id, 3, {});
    EXPECT_EQ(quiet_for_ten_seconds(writer, RuntimeTime(0s)), "");
    c.event(writer);
    EXPECT_EQ(describe(writer.tick(RuntimeTime(11s)).value(), true), c.heartbeats);
    for (const auto& proxy : writer.reader_proxies()) writer.handle_acknack(proxy.guid.prefix, proxy.guid.entity_id, writer.last_sn() + 1, {});
    EXPECT_EQ(quiet_for_ten_seconds(writer, RuntimeTime(11s)), "");
  }
}

TEST(ReliableWriter, ReplacingAProxyKeepsItsPlaceAndDropsItsRequests) {
  ReliableWriter writer(config({reader(kReaderA), reader(kReaderB)}));
  write_n(writer, 2);
  const SequenceNumber wanted[] = {1, 2};
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, wanted);
  writer.add_reader_proxy(reader(kReaderA, 2));
  ASSERT_EQ(writer.reader_proxies().size(), 2u);
  EXPECT_EQ(writer.reader_proxies()[0].guid, kReaderA);
  EXPECT_TRUE(writer.reader_proxies()[0].requested_sns.empty());
  EXPECT_EQ(writer.reader_proxies()[0].highest_sent_sn, 2);
}

TEST(ReliableWriter, RefreshingAProxyKeepsItsStateAndRequests) {
  ReliableWriter writer(config({reader(kReaderA)}));
  write_n(writer, 3);
  const SequenceNumber wanted[] = {3};
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 3, wanted);
  const Locator moved = Locator::udp_v4({127, 0, 0, 9}, 7500);
  EXPECT_TRUE(writer.refresh_reader_proxy(kReaderA, {moved}, {}, 0));
  EXPECT_FALSE(writer.refresh_reader_proxy(kReaderB, {moved}, {}, 0));
  ASSERT_EQ(writer.reader_proxies().size(), 1u);
  const ReaderProxy& proxy = writer.reader_proxies()[0];
  EXPECT_EQ(proxy.unicast_locators, std::vector<Locator>{moved});
  EXPECT_EQ(proxy.representation, 0);
  EXPECT_EQ(proxy.acked_sn, 2);
  EXPECT_EQ(proxy.highest_sent_sn, 3);
  // The request survives and is answered at the new address.
  EXPECT_EQ(describe(writer.tick(RuntimeTime(0ms)).value(), true), "[@9 DATA 3 HB 3-3]");
}

TEST(ReliableWriter, RepairsRequestedFragments) {
  struct Case {
    const char* name;
    SequenceNumber sn;
    FragmentNumberSet set;
    EntityId writer_id;
    std::string tick;
  };
  const EntityId other_writer{{0, 0, 9}, EntityKind::UserWriterWithKey};
  const Case cases[] = {
      {"two fragments", 2, {1, 3, {0xA0000000}}, kWriterGuid.entity_id, "[FRAG 2/1][FRAG 2/3]"},
      // Bad numbers are skipped one by one; the rest is still repaired.
      {"zero and beyond the sample", 2, {0, 6, {0xCC000000}}, kWriterGuid.entity_id, "[FRAG 2/1]"},
      {"wrapping base", 2, {0xFFFFFFFF, 4, {0xF0000000}}, kWriterGuid.entity_id, "[FRAG 2/1][FRAG 2/2]"},
      {"bits beyond the words", 2, {1, 64, {0x80000000}}, kWriterGuid.entity_id, "[FRAG 2/1]"},
      {"acknowledged sample", 1, {1, 1, {0x80000000}}, kWriterGuid.entity_id, ""},
      {"never written", 9, {1, 1, {0x80000000}}, kWriterGuid.entity_id, ""},
      {"another writer", 2, {1, 1, {0x80000000}}, other_writer, ""},
      {"no fragment named", 2, {1, 0, {}}, kWriterGuid.entity_id, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableWriter writer(config({reader(kReaderA, 3)}));
    write_n(writer, 3, 500);  // three fragments of 200, 200, 100
    writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 2, {});
    writer.handle_nackfrag(kReaderA.prefix, nackfrag(c.sn, c.set, c.writer_id), RuntimeTime(0s));
    writer.handle_nackfrag(kReaderB.prefix, nackfrag(2, {1, 1, {0x80000000}}), RuntimeTime(0s));  // no such proxy
    auto out = writer.tick(RuntimeTime(0s)).value();
    out.pop_back();  // the heartbeat
    EXPECT_EQ(describe(out), c.tick);
  }
}

TEST(ReliableWriter, FragmentOfASampleNoLongerHeldIsAnsweredByOneGap) {
  ReliableWriter writer(config({reader(kReaderA, 3)}));
  write_n(writer, 3, 500);
  writer.handle_nackfrag(kReaderA.prefix, nackfrag(2, {1, 3, {0xE0000000}}), RuntimeTime(0s));
  writer.history().remove_up_to(3);
  // The history now empty, the reader that never had a heartbeat gets one first.
  EXPECT_EQ(describe(writer.tick(RuntimeTime(0s)).value()), "[HB 4-3][GAP 2<3/0]");
}

TEST(ReliableWriter, ResentFragmentCarriesItsOctets) {
  ReliableWriter writer(config({reader(kReaderA, 1)}));
  Bytes sample(450);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(writer.write(sample).has_value());
  writer.handle_nackfrag(kReaderA.prefix, nackfrag(1, {3, 1, {0x80000000}}), RuntimeTime(0s));
  const auto parsed = checked_decode(writer.tick(RuntimeTime(0s)).value().at(0));
  const auto& frag = std::get<DataFragSubmessage>(parsed.submessages.at(0));
  EXPECT_EQ(frag.sample_size, 450u);
  EXPECT_EQ(frag.fragment_size, 200u);
  EXPECT_EQ(Bytes(frag.fragment.span().begin(), frag.fragment.span().end()), Bytes(sample.begin() + 400, sample.end()));
}

TEST(ReliableWriter, FragmentRangeChecksInOrder) {
  struct Case {
    std::size_t length;
    std::uint32_t fragment_size;
    std::uint32_t fragment;
    std::expected<std::pair<std::size_t, std::size_t>, WireError> expected;
  };
  const auto error = [](const char* text) { return std::unexpected(WireError::malformed(text)); };
  const Case cases[] = {
      {450, 200, 3, std::pair<std::size_t, std::size_t>{400, 450}},
      {450, 200, 0, error("fragment number must be >= 1")},
      {400, 200, 3, error("fragment number beyond sample")},
      {std::size_t{1} << 32, 200, 1, error("sample size exceeds u32::MAX")},
      {450, 70000, 1, error("fragment_size exceeds u16::MAX")},
      {10, 0xFFFFFFFF, 0xFFFFFFFF, error("fragment number beyond sample")},
  };
  for (const auto& c : cases) EXPECT_EQ(fragment_range(c.length, c.fragment_size, c.fragment), c.expected);
}

TEST(ReliableWriter, WriteFailures) {
  struct Case {
    const char* name;
    HistoryKind kind;
    std::uint64_t max_samples;
    int accepted;
  };
  const Case cases[] = {
      {"keep-all full", HistoryKind::keep_all(), 2, 2},
      {"zero depth", HistoryKind::keep_last(0), 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableWriter writer(config({reader(kReaderA)}, c.kind, c.max_samples));
    write_n(writer, c.accepted);
    EXPECT_EQ(writer.write(payload(1)).error(), WireError::malformed("history cache full or duplicate"));
    // A refused sample takes no number: readers would wait for it.
    EXPECT_EQ(writer.last_sn(), c.accepted);
    EXPECT_EQ(describe(writer.tick(RuntimeTime(1s)).value()), c.accepted == 0 ? "[HB 1-0]" : "[HB 1-2]");
  }
  auto tiny = config({reader(kReaderA)});
  tiny.mtu = 40;
  ReliableWriter writer(tiny);
  EXPECT_EQ(writer.write(payload(100)).error(), WireError::malformed("DATA submessage does not fit into MTU"));
  EXPECT_EQ(writer.history().len(), 1u);  // the sample stays
}

TEST(ReliableWriter, CountsItsMetrics) {
  const auto& counters = trellic_rtps::metrics::counters();
  const auto heartbeats = counters.heartbeats_sent->get();
  const auto acknacks = counters.acknacks_received->get();
  const auto retransmits = counters.retransmits->get();
  const auto fragments = counters.fragmented_samples->get();
  ReliableWriter writer(config({reader(kReaderA), reader(kReaderB)}));
  write_n(writer, 2, 300);
  const SequenceNumber wanted[] = {1};
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, wanted);
  writer.handle_acknack(Guid{}.prefix, Guid{}.entity_id, 1, wanted);  // unknown reader: still counted
  writer.handle_nackfrag(kReaderB.prefix, nackfrag(2, {1, 2, {0xC0000000}}), RuntimeTime(0s));
  ASSERT_TRUE(writer.tick(RuntimeTime(0s)).has_value());
  EXPECT_EQ(counters.heartbeats_sent->get() - heartbeats, 2u);
  EXPECT_EQ(counters.acknacks_received->get() - acknacks, 2u);
  EXPECT_EQ(counters.retransmits->get() - retransmits, 3u);  // sample 1, fragments 2/1 and 2/2
  EXPECT_EQ(counters.fragmented_samples->get() - fragments, 2u);
}

TEST(ReliableWriterDeathTest, RefusesImpossibleConfigurations) {
  auto no_fragments = config({});
  no_fragments.fragment_size = 0;
  no_fragments.mtu = 0;  // the fragment size is checked first
  EXPECT_DEATH(ReliableWriter{no_fragments}, "fragment_size must be > 0");
  auto tiny = config({});
  tiny.mtu = 19;
  EXPECT_DEATH(ReliableWriter{tiny}, "mtu must accommodate RTPS header");
}

TEST(ReliableWriter, RequestFloodsStayBounded) {
  ReliableWriter writer(config({reader(kReaderA, 3)}, HistoryKind::keep_last(2)));
  write_n(writer, 3, 500);  // sample 1 evicted; 2 and 3 held, three fragments each
  for (std::uint32_t base = 0; base < 20000; base += 7) {
    for (SequenceNumber sn : {1, 2, 4}) {
      writer.handle_nackfrag(kReaderA.prefix, nackfrag(sn, {base, 256, std::vector<std::uint32_t>(8, ~0u)}), RuntimeTime(0s));
    }
  }
  const auto& proxy = writer.reader_proxies()[0];
  EXPECT_EQ(proxy.requested_fragments.at(1).size(), 1u);  // answered by one GAP
  EXPECT_EQ(proxy.requested_fragments.at(2).size(), 3u);  // the fragments that exist
  EXPECT_EQ(proxy.requested_fragments.size(), 2u);        // 4 was never written
  std::vector<SequenceNumber> near_max;
  for (SequenceNumber sn = INT64_MAX - 255; sn != INT64_MAX; ++sn) near_max.push_back(sn);
  near_max.push_back(INT64_MAX);
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, INT64_MAX - 255, near_max);
  EXPECT_EQ(proxy.acked_sn, 3);  // clamped to the last written sample
  EXPECT_TRUE(proxy.requested_sns.empty());
  EXPECT_TRUE(proxy.requested_fragments.empty());
}

TEST(ReliableWriter, AnAcknowledgementFromAStrangerInAReadersNameMovesNothing) {
  // Reader A listens on 127.0.0.2:7400.
  const Locator own = Locator::udp_v4({127, 0, 0, 2}, 7400);
  const Locator own_other_port = Locator::udp_v4({127, 0, 0, 2}, 50000);
  const Locator stranger = Locator::udp_v4({127, 0, 0, 9}, 7400);
  struct Case {
    const char* name;
    Locator first_contact;  // where the reader's first acknowledgement came from
    Locator claim;          // where the ACKNACK and the NACK_FRAG then come from
    bool taken;
  };
  const Case cases[] = {
      {"from the reader's locator", own, own, true},
      {"from the reader's address, another port", own, own_other_port, true},
      {"from another address", own, stranger, false},
      {"from another address, after the reader's own from another port", own_other_port, stranger, false},
      // A reader heard only from an address it never announced (a
      // multi-homed host): every address speaks for it.
      {"from another address, the reader heard only from there", stranger, stranger, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableWriter writer(config({reader(kReaderA)}));
    write_n(writer, 5);
    write_n(writer, 1, 500);  // sample 6: three fragments
    EXPECT_TRUE(writer.handle_acknack({kReaderA.prefix, c.first_contact}, kReaderA.entity_id, 1, {}));
    for (auto now = 1000ms; now <= 1200ms; now += 100ms) (void)writer.tick(RuntimeTime(now));
    const std::uint32_t unanswered = writer.reader_proxies()[0].unanswered_heartbeats;
    ASSERT_GT(unanswered, 0u);
    const SequenceNumber wanted[] = {3};
    EXPECT_EQ(writer.handle_acknack({kReaderA.prefix, c.claim}, kReaderA.entity_id, 3, wanted), c.taken);
    EXPECT_EQ(writer.handle_nackfrag({kReaderA.prefix, c.claim}, nackfrag(6, {2, 1, {0x80000000}}), RuntimeTime(1250ms)),
              c.taken);
    const ReaderProxy& proxy = writer.reader_proxies()[0];
    EXPECT_EQ(proxy.acked_sn, c.taken ? 2 : 0);
    EXPECT_EQ(proxy.unanswered_heartbeats, c.taken ? 0u : unanswered);
    const std::string repairs = describe(writer.tick(RuntimeTime(1300ms)).value());
    EXPECT_EQ(repairs.find("DATA 3") != std::string::npos, c.taken) << repairs;
    EXPECT_EQ(repairs.find("FRAG 6/2") != std::string::npos, c.taken) << repairs;
  }
}

TEST(ReliableWriter, HeartbeatsToAReaderThatNeverAnswersBackOff) {
  ReliableWriter writer(config({reader(kReaderA), reader(kReaderB)}));
  write_n(writer, 1);
  // A answers every heartbeat, B none: B gets one each period for ten
  // periods, then the intervals double (200, 400, ... ms) and stop growing
  // at 64 periods.
  std::vector<std::int64_t> to_b;
  for (auto now = 0ms; now <= 30000ms; now += 100ms) {
    const auto out = writer.tick(RuntimeTime(now)).value();
    for (const auto& datagram : out) {
      if (datagram.targets->front().address[15] == 3) to_b.push_back(now.count());
    }
    writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 2, {});
  }
  ASSERT_GE(to_b.size(), 16u);
  EXPECT_EQ(std::vector<std::int64_t>(to_b.begin(), to_b.begin() + 15),
            (std::vector<std::int64_t>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1100, 1500, 2300, 3900, 7100}));
  EXPECT_EQ(to_b.back() - to_b[to_b.size() - 2], 6400);
  // An answer brings B back to the plain schedule; A, having acknowledged
  // everything, gets none.
  writer.handle_acknack(kReaderB.prefix, kReaderB.entity_id, 1, {});
  EXPECT_EQ(describe(writer.tick(RuntimeTime(40000ms)).value(), true), "[@3 HB 1-1]");
  EXPECT_EQ(describe(writer.tick(RuntimeTime(40100ms)).value(), true), "[@3 HB 1-1]");
}

namespace {

// A writer with flow control: a window of window_bytes and history depth.
ReliableWriter flow_writer(std::uint64_t window_bytes, std::uint64_t depth = 2, std::uint64_t mtu = 1472) {
  auto settings = config({reader(kReaderA)}, HistoryKind::keep_last(depth));
  settings.window_bytes = window_bytes;
  settings.mtu = mtu;
  settings.fragment_size = 300;
  return ReliableWriter(settings);
}

std::string write_described(ReliableWriter& writer, std::size_t size, RuntimeTime now) {
  return describe(writer.write_with_heartbeat(payload(size), now).value());
}

}  // namespace

TEST(ReliableWriterFlow, SamplesLeaveAtOnceUntilAnAcknowledgementIsDueThenShareADatagram) {
  // A window of 4000 octets: a sample sent at once asks for an
  // acknowledgement once 500 are unacknowledged (100 per sample plus 64), or
  // when it follows the previous write within 10 us (a stream).
  ReliableWriter writer = flow_writer(4000, 2, 400);
  RuntimeTime now(1s);
  auto apart = [&now] { return now += 1ms; };
  // A reader that never acknowledged (best effort, or not there yet) gets
  // every sample at once, each asking for an answer.
  EXPECT_EQ(write_described(writer, 100, apart()), "[DATA 1 HB 1-1]");
  EXPECT_EQ(write_described(writer, 100, apart()), "[DATA 2 HB 1-2]");
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 3, {});
  // Nothing due: samples leave at once, also behind unacknowledged ones (a
  // request and its reply never wait for an acknowledgement in flight), with
  // heartbeats the reader need not answer...
  EXPECT_EQ(write_described(writer, 100, apart()), "[DATA 3 HB 2-3F]");
  EXPECT_EQ(write_described(writer, 100, apart()), "[DATA 4 HB 3-4F]");
  EXPECT_EQ(write_described(writer, 100, apart()), "[DATA 5 HB 3-5F]");
  // ...until enough is unacknowledged: this one asks.
  EXPECT_EQ(write_described(writer, 100, apart()), "[DATA 6 HB 3-6]");
  // With an acknowledgement due, the next ones wait for one datagram.
  EXPECT_EQ(write_described(writer, 100, apart()), "");
  EXPECT_EQ(write_described(writer, 100, apart()), "");
  // The next does not fit beside them and a heartbeat: the full one leaves,
  // announcing only what it carries.
  EXPECT_EQ(write_described(writer, 100, apart()), "[DATA 7 DATA 8 HB 3-8]");
  // An acknowledgement answered by a tick sends what is held.
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 7, {});
  EXPECT_EQ(describe(writer.tick(apart()).value()), "[DATA 9 HB 7-9]");
  // A stream (the third write back to back) asks at once; two writes close
  // together do not. A fragmented sample leaves at once, after what is held.
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 9, {});
  EXPECT_EQ(write_described(writer, 100, apart()), "[DATA 10 HB 9-10F]");
  EXPECT_EQ(write_described(writer, 100, now + 5us), "[DATA 11 HB 9-11F]");
  EXPECT_EQ(write_described(writer, 100, now + 6us), "[DATA 12 HB 9-12]");
  EXPECT_EQ(write_described(writer, 100, now + 7us), "");
  EXPECT_EQ(write_described(writer, 500, now + 8us), "[DATA 13 HB 9-13][FRAG 14/1][FRAG 14/2 HB 9-14]");
}

TEST(ReliableWriterFlow, HeldSamplesForAnXcdr1ReaderCarryItsHeaderWhileTheHistoryKeepsTheSample) {
  auto settings = config({reader(kReaderA)}, HistoryKind::keep_last(8));
  settings.reader_proxies[0].representation = 0;
  settings.window_bytes = 1 << 20;
  ReliableWriter writer(settings);
  const Bytes written{0, 7, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  ASSERT_TRUE(writer.write_with_heartbeat(written, RuntimeTime(1s)).has_value());
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 2, {});
  // Back to back: the first goes at once, the second asks, the next two are
  // held for one datagram.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(writer.write_with_heartbeat(written, RuntimeTime(1s)).has_value());
  const auto held = writer.tick(RuntimeTime(1s)).value();
  ASSERT_EQ(held.size(), 1u);
  int samples = 0;
  const auto parsed = checked_decode(held[0]);
  for (const auto& submessage : parsed.submessages) {
    if (const auto* data = std::get_if<DataSubmessage>(&submessage)) {
      const auto sent = data->payload.span();
      EXPECT_EQ(Bytes(sent.begin(), sent.end()), (Bytes{0, 1, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}));
      ++samples;
    }
  }
  EXPECT_EQ(samples, 2);
  for (SequenceNumber sn = 1; sn <= 5; ++sn) EXPECT_EQ(writer.history().get(sn)->payload.span()[1], 0x07) << sn;
}

TEST(ReliableWriterFlow, TheTickSendsWhatIsHeldBeforeItHeartbeats) {
  ReliableWriter writer = flow_writer(1 << 20);
  write_described(writer, 100, RuntimeTime(1s));
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, {});
  // The periodic heartbeat to a reader that has not acknowledged sample 1
  // asks for an acknowledgement; until one comes, a new sample is held.
  EXPECT_EQ(describe(writer.tick(RuntimeTime(2s)).value()), "[HB 1-1]");
  EXPECT_EQ(write_described(writer, 100, RuntimeTime(2s)), "");
  // Due heartbeat and held sample: one datagram, one heartbeat.
  EXPECT_EQ(describe(writer.tick(RuntimeTime(3s)).value()), "[DATA 2 HB 1-2]");
  EXPECT_EQ(describe(writer.tick(RuntimeTime(3s)).value()), "");
}

TEST(ReliableWriterFlow, RepairsComeBeforeHeldSamplesAskForAnAnswerAndHoldWritesNearThem) {
  // A window far larger than what a reader keeps past a missing sample.
  ReliableWriter writer = flow_writer(1 << 20, 1000);
  const RuntimeTime now(1s);
  for (int i = 0; i < 300; ++i) write_described(writer, 12, now + std::chrono::milliseconds(i));
  const RuntimeTime later = now + 1s;
  EXPECT_EQ(writer.window_wait(later), std::nullopt);
  // The reader misses 5 and 7 of 300: writing on would put new samples
  // beyond what it keeps past 5, so writes wait for the repairs.
  const SequenceNumber wanted[] = {5, 7};
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 5, wanted);
  EXPECT_TRUE(writer.window_wait(later).has_value());
  // Samples written meanwhile: back to back, the third asks and the fourth
  // is held; the repairs leave first, the held sample after them with the
  // heartbeat.
  EXPECT_EQ(write_described(writer, 12, later), "[DATA 301 HB 1-301F]");
  EXPECT_EQ(write_described(writer, 12, later), "[DATA 302 HB 1-302F]");
  EXPECT_EQ(write_described(writer, 12, later), "[DATA 303 HB 1-303]");
  EXPECT_EQ(write_described(writer, 12, later), "");
  EXPECT_EQ(describe(writer.tick(later).value()), "[DATA 5 DATA 7][DATA 304 HB 5-304]");
  // Repairs alone ask for an answer too.
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 7, std::vector<SequenceNumber>{7});
  EXPECT_EQ(describe(writer.tick(later).value()), "[DATA 7 HB 7-304]");
  // Close behind its first missing sample, a repairing reader holds nothing back.
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 290, std::vector<SequenceNumber>{290});
  EXPECT_EQ(writer.window_wait(later), std::nullopt);
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 305, {});
  EXPECT_EQ(writer.window_wait(later), std::nullopt);
}

TEST(ReliableWriterFlow, WritesWaitForALiveReaderButNotForASilentOne) {
  // 1000 octets: nine samples of 100 (with their overhead of 64) fill it.
  ReliableWriter writer = flow_writer(1000);
  int written = 0;
  while (!writer.window_wait(RuntimeTime(1s)) && written < 20) {
    write_described(writer, 100, RuntimeTime(1s));
    ++written;
  }
  EXPECT_EQ(written, 7);
  // Unacknowledged samples stay beyond the history's depth of 2.
  EXPECT_EQ(writer.history().len(), 7u);
  EXPECT_EQ(writer.window_wait(RuntimeTime(1500ms)), std::optional(500ms));
  // Progress opens the window and restarts the reader's clock; the next
  // write lets the acknowledged samples go.
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 4, {});
  EXPECT_EQ(writer.window_wait(RuntimeTime(1600ms)), std::nullopt);
  write_described(writer, 100, RuntimeTime(1600ms));
  EXPECT_EQ(writer.history().min_sn(), 4);
  while (!writer.window_wait(RuntimeTime(1600ms))) write_described(writer, 100, RuntimeTime(1600ms));
  // No progress for the bound: the reader is silent and holds writes back no
  // longer, but it keeps its place in the history.
  EXPECT_EQ(writer.window_wait(RuntimeTime(2599ms)), std::optional(1ms));
  EXPECT_EQ(writer.window_wait(RuntimeTime(2600ms)), std::nullopt);
  EXPECT_TRUE(writer.reader_proxies()[0].silent);
  const auto held = writer.history().len();
  for (int i = 0; i < 5; ++i) write_described(writer, 100, RuntimeTime(2600ms));
  EXPECT_EQ(writer.history().len(), held + 5);
  // What it then asks for is repaired.
  const SequenceNumber wanted[] = {4};
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 4, wanted);
  EXPECT_NE(describe(writer.tick(RuntimeTime(2600ms)).value()).find("DATA 4"), std::string::npos);
  // Acknowledging more makes it count again.
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, writer.last_sn(), {});
  EXPECT_FALSE(writer.reader_proxies()[0].silent);
  EXPECT_EQ(writer.samples_given_up(), 0u);
}

TEST(ReliableWriterFlow, DatagramsAndFragmentsFollowTheRoute) {
  struct Case {
    std::uint64_t route;  // what the route carries; 0 unknown
    std::size_t size;
    const char* datagrams;
  };
  // The configured mtu is 1472 with fragments of 1000 octets; a route that
  // carries more raises both.
  const Case cases[] = {
      {0, 1200, "[FRAG 1/1][FRAG 1/2 HB 1-1]"},
      {1000, 1200, "[FRAG 1/1][FRAG 1/2 HB 1-1]"},
      {65507, 60000, "[DATA 1 HB 1-1]"},
      {65507, 65540, "[FRAG 1/1][FRAG 1/2 HB 1-1]"},
  };
  for (const auto& c : cases) {
    auto settings = config({reader(kReaderA)});
    settings.fragment_size = 1000;
    settings.route_datagram_size = [&](std::span<const Locator> locators) {
      EXPECT_EQ(locators.size(), 1u);
      return c.route;
    };
    ReliableWriter writer(settings);
    const auto out = writer.write_with_heartbeat(payload(c.size), RuntimeTime(1s)).value();
    EXPECT_EQ(describe(out), c.datagrams) << c.route << " " << c.size;
    for (const auto& datagram : out) EXPECT_LE(datagram.bytes.size(), std::max<std::uint64_t>(c.route, 1472));
  }
}

TEST(ReliableWriterFlow, FragmentGeometryKeepsEverySubmessageAligned) {
  struct Case {
    std::uint32_t configured;  // fragment size of the configuration
    std::uint64_t route;       // what the route carries; 0 unknown
    std::size_t size;          // payload octets
    std::uint16_t fragment;    // the fragment size on the wire
    std::size_t fragments;
    const char* last;          // what the sample's last datagram holds
  };
  const Case cases[] = {
      {1344, 0, 1345 + 3, 1344, 2, "[FRAG 1/2 HB 1-1]"},
      {1343, 0, 1348, 1340, 2, "[FRAG 1/2 HB 1-1]"},
      // The largest datagram of a loopback route less the fragment's overhead
      // would be 65419 octets: rounded down, the heartbeat behind it starts aligned.
      {1344, 65507, 1 << 20, 65416, 17, "[FRAG 1/17 HB 1-1]"},
      {1344, 9001, 20000, 8912, 3, "[FRAG 1/3 HB 1-1]"},
      // A sample of unaligned length: its last fragment ends the datagram and
      // the heartbeat follows in one of its own.
      {1344, 0, 1347, 1344, 2, "[FRAG 1/2][HB 1-1]"},
  };
  for (const auto& c : cases) {
    auto settings = config({reader(kReaderA)});
    settings.fragment_size = c.configured;
    settings.route_datagram_size = [&](std::span<const Locator>) { return c.route; };
    ReliableWriter writer(settings);
    const auto out = writer.write_with_heartbeat(payload(c.size), RuntimeTime(1s)).value();
    std::size_t fragments = 0;
    for (const auto& datagram : out) {
      for (const auto& submessage : checked_decode(datagram).submessages) {
        const auto* frag = std::get_if<DataFragSubmessage>(&submessage);
        if (frag == nullptr) continue;
        ++fragments;
        EXPECT_EQ(frag->fragment_size, c.fragment) << c.configured << " " << c.route;
        EXPECT_EQ(frag->sample_size, c.size);
      }
    }
    EXPECT_EQ(fragments, c.fragments) << c.configured << " " << c.route;
    const std::string all = describe(out);
    EXPECT_TRUE(all.ends_with(c.last)) << all.substr(all.size() > 60 ? all.size() - 60 : 0);
    // Repairs use the same geometry: the second fragment asked for again.
    writer.handle_nackfrag(kReaderA.prefix, nackfrag(1, {2, 1, {0x80000000u}}), RuntimeTime(1s));
    const auto repair = writer.tick(RuntimeTime(1s)).value();
    ASSERT_FALSE(repair.empty());
    const auto resent = std::get<DataFragSubmessage>(checked_decode(repair.front()).submessages.at(0));
    EXPECT_EQ(resent.fragment_size, c.fragment);
    EXPECT_EQ(resent.fragment.size(), std::min<std::size_t>(c.fragment, c.size - c.fragment));
  }
}

TEST(ReliableWriter, NoPeriodicHeartbeatWhileAWritesFragmentsAreWithTheOwner) {
  ReliableWriter writer(config({reader(kReaderA)}));
  ASSERT_TRUE(writer.write_with_heartbeat(payload(1000), RuntimeTime(1s)).has_value());
  EXPECT_TRUE(writer.fragments_unsent());
  EXPECT_EQ(describe(writer.tick(RuntimeTime(2s)).value()), "");
  writer.fragments_sent();
  EXPECT_EQ(describe(writer.tick(RuntimeTime(2s)).value()), "[HB 1-1]");
  // A sample that fits one DATA leaves nothing unsent behind.
  ASSERT_TRUE(writer.write_with_heartbeat(payload(100), RuntimeTime(3s)).has_value());
  EXPECT_FALSE(writer.fragments_unsent());
}

namespace {

const Locator kGroupLocator = Locator::udp_v4({239, 255, 0, 9}, 7401);

// A reader at 127.0.0.N (N the first octet of its prefix) and behind the group locator.
ReaderProxy grouped_reader(std::uint8_t n, SequenceNumber highest_sent = 0) {
  const Guid guid{{{n, n, n, n, n, n, n, n, n, n, n, n}}, {{0, 0, 2}, EntityKind::UserReaderWithKey}};
  ReaderProxy proxy = reader(guid, highest_sent);
  proxy.multicast_locators = {kGroupLocator};
  return proxy;
}

// The datagrams of a stream of count writes, each reader acknowledging
// everything every tenth write (followed by the tick that answers it); the
// number of datagrams that carry samples.
std::size_t sample_datagrams_of_stream(std::size_t readers, int count) {
  std::vector<ReaderProxy> proxies;
  for (std::size_t r = 0; r < readers; ++r) proxies.push_back(grouped_reader(static_cast<std::uint8_t>(2 + r)));
  auto settings = config(std::move(proxies), HistoryKind::keep_last(1024));
  settings.window_bytes = 64 * 1024;
  ReliableWriter writer(settings);
  std::size_t carrying = 0;
  const auto count_samples = [&](const Datagrams& out) {
    for (const auto& datagram : out) {
      const auto parsed = checked_decode(datagram);
      const bool has_data = std::any_of(parsed.submessages.begin(), parsed.submessages.end(),
                                        [](const auto& s) { return std::holds_alternative<DataSubmessage>(s); });
      carrying += has_data ? 1 : 0;
    }
  };
  RuntimeTime now(1s);
  for (int i = 1; i <= count; ++i) {
    now += 1us;
    count_samples(writer.write_with_heartbeat(payload(100), now).value());
    if (i % 10 != 0) continue;
    for (const auto& proxy : std::vector<ReaderProxy>(writer.reader_proxies())) {
      writer.handle_acknack(proxy.guid.prefix, proxy.guid.entity_id, writer.last_sn() + 1, {});
      count_samples(writer.tick(now).value());
    }
  }
  count_samples(writer.flush_held_samples().value());
  return carrying;
}

}  // namespace

TEST(ReliableWriterSharing, NewSamplesGoOnceToReadersBehindOneLocatorAndRepairsToEachAlone) {
  ReliableWriter writer(config({grouped_reader(2), grouped_reader(3), grouped_reader(4)}));
  const auto first = writer.write_with_heartbeat(payload(100), RuntimeTime(1s)).value();
  EXPECT_EQ(describe(first, true), "[@9 DATA 1 HB 1-1]");
  // Addressed to every reader of the writer behind the locator.
  const auto parsed = checked_decode(first.front());
  EXPECT_EQ(std::get<DataSubmessage>(parsed.submessages[0]).reader_id, trellic_rtps::wire_types::kEntityIdUnknown);
  EXPECT_EQ(std::get<HeartbeatSubmessage>(parsed.submessages[1]).reader_id,
            trellic_rtps::wire_types::kEntityIdUnknown);

  // A repair goes to the reader that asked, at its own address.
  const SequenceNumber wanted[] = {1};
  writer.handle_acknack(writer.reader_proxies()[1].guid.prefix, writer.reader_proxies()[1].guid.entity_id, 1, wanted);
  EXPECT_EQ(describe(writer.tick(RuntimeTime(1s)).value(), true), "[@3 DATA 1]");

  // A reader that joins behind the group with the history unsent is not in
  // step: the others share the next sample, it gets a heartbeat of its own.
  writer.add_reader_proxy(grouped_reader(5));
  EXPECT_EQ(describe(writer.write_with_heartbeat(payload(100), RuntimeTime(2s)).value(), true),
            "[@9 DATA 2 HB 1-2][@5 HB 1-2]");

  // A single reader behind the locator gets its samples at its own address.
  ReliableWriter lone(config({grouped_reader(2)}));
  EXPECT_EQ(describe(lone.write_with_heartbeat(payload(100), RuntimeTime(1s)).value(), true), "[@2 DATA 1 HB 1-1]");
}

TEST(ReliableWriterSharing, PackingDoesNotFallAsReadersAreAdded) {
  const std::size_t one = sample_datagrams_of_stream(1, 400);
  const std::size_t four = sample_datagrams_of_stream(4, 400);
  EXPECT_LT(one, 400u);  // the stream is packed at all
  EXPECT_LE(four, one);
}

TEST(ReliableWriterFlow, ABestEffortReaderHoldsNothingBack) {
  // A window of 4000 octets that a reliable reader fills with four samples
  // of 1000; the best-effort reader does not acknowledge.
  auto settings = config({reader(kReaderA), reader(kReaderB)}, HistoryKind::keep_last(2));
  settings.reader_proxies[0].reliable = false;
  settings.window_bytes = 4000;
  settings.fragment_size = 2000;
  settings.silent_reader_bound = 500ms;
  ReliableWriter writer(settings);
  // Even one that sent an acknowledgement once (none is due from it).
  RuntimeTime now(1s);
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, {}, RequestCount{1, now});
  for (int i = 1; i <= 100; ++i) {
    now += 10ms;
    // Writes never wait for it, and no bound of silence has to pass first.
    ASSERT_EQ(writer.window_wait(now), std::nullopt) << i;
    const auto out = writer.write_with_heartbeat(payload(1000), now).value();
    // It gets every sample at once.
    ASSERT_NE(describe(out, true).find("@2 DATA " + std::to_string(i)), std::string::npos) << describe(out, true);
    writer.handle_acknack(kReaderB.prefix, kReaderB.entity_id, writer.last_sn() + 1, {}, RequestCount{static_cast<std::uint32_t>(i), now});
    ASSERT_TRUE(writer.tick(now).has_value());
  }
  EXPECT_FALSE(writer.reader_proxies()[0].silent);
  // The history keeps nothing for it beyond its depth.
  EXPECT_EQ(writer.history().len(), 2u);
  // A reliable reader that stops acknowledging still holds writes back.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(writer.write_with_heartbeat(payload(1000), now).has_value());
  EXPECT_TRUE(writer.window_wait(now).has_value());
}

namespace {

// The sequence numbers of the DATA and DATA_FRAG (first fragment) submessages in out.
std::vector<SequenceNumber> samples_in(const Datagrams& out) {
  std::vector<SequenceNumber> sns;
  for (const auto& datagram : out) {
    for (const auto& submessage : checked_decode(datagram).submessages) {
      if (const auto* d = std::get_if<DataSubmessage>(&submessage)) sns.push_back(d->writer_sn);
      if (const auto* f = std::get_if<DataFragSubmessage>(&submessage); f && f->fragment_starting_num == 1) {
        sns.push_back(f->writer_sn);
      }
    }
  }
  return sns;
}

std::uint64_t bytes_of(const Datagrams& out) {
  std::uint64_t bytes = 0;
  for (const auto& datagram : out) bytes += datagram.bytes.size();
  return bytes;
}

std::vector<SequenceNumber> all_from(SequenceNumber first, SequenceNumber last) {
  std::vector<SequenceNumber> sns;
  for (SequenceNumber sn = first; sn <= last; ++sn) sns.push_back(sn);
  return sns;
}

// 200 samples of 6000 octets that the reader has not been sent (1.2 MB).
ReliableWriter writer_with_backlog() {
  auto settings = config({reader(kReaderA, 200)});
  settings.fragment_size = 8000;
  settings.mtu = 9000;
  settings.tick_period = 1ms;  // ticked every millisecond
  ReliableWriter writer(settings);
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(writer.write(payload(6000)).has_value());
  return writer;
}

}  // namespace

TEST(ReliableWriterRepairs, ARequestIsAnsweredUpToItsBoundPacedAndTheNextContinues) {
  ReliableWriter writer = writer_with_backlog();
  RuntimeTime now(1s);
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, all_from(1, 200), RequestCount{1, now});
  // At most 256 KiB (and the sample that crosses it) leave at once; the same
  // moment again sends nothing more.
  const auto first = writer.tick(now).value();
  EXPECT_LE(bytes_of(first), 256 * 1024 + 7000);
  EXPECT_EQ(samples_in(writer.tick(now).value()), std::vector<SequenceNumber>{});
  // Then 8 MiB per heartbeat period (100 ms): a tick 1 ms later sends what
  // that millisecond earned, about 84,000 octets.
  std::vector<SequenceNumber> repaired = samples_in(first);
  for (int tick = 1; tick <= 100 && repaired.size() < 200; ++tick) {
    const auto out = writer.tick(now + std::chrono::milliseconds(tick)).value();
    EXPECT_LE(bytes_of(out), 84000 + 7000) << tick;
    for (const SequenceNumber sn : samples_in(out)) repaired.push_back(sn);
  }
  // One request is answered with at most 1 MiB: 174 samples of 6000 octets.
  EXPECT_EQ(repaired, all_from(1, 174));
  // A repeat of the request (same count) soon after is ignored; the
  // reader's next one continues where the bound stopped.
  now += 400ms;
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, all_from(1, 200), RequestCount{1, now});
  EXPECT_EQ(samples_in(writer.tick(now).value()), std::vector<SequenceNumber>{});
  writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 175, all_from(175, 200), RequestCount{2, now});
  std::vector<SequenceNumber> rest;
  for (int tick = 0; tick < 40 && rest.size() < 26; ++tick) {
    for (const SequenceNumber sn : samples_in(writer.tick(now + std::chrono::milliseconds(5 * tick)).value())) {
      rest.push_back(sn);
    }
  }
  EXPECT_EQ(rest, all_from(175, 200));
}

TEST(ReliableWriterRepairs, RepeatedCountsAreIgnoredAndFragmentRequestsBounded) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> counts;  // of three requests for the same fragments
    std::size_t answered;               // of them
  };
  const Case cases[] = {
      {"one count", {7, 7, 7}, 1},
      {"an older one", {7, 6, 8}, 2},
      {"counts wrap", {0xFFFFFFFF, 0, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = config({reader(kReaderA, 1)});
    settings.fragment_size = 1000;
    ReliableWriter writer(settings);
    ASSERT_TRUE(writer.write(payload(1000 * 1000)).has_value());
    std::size_t answered = 0;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      // Ticks a heartbeat period apart: the allowance is full each time.
      const RuntimeTime now = RuntimeTime(1s) + i * 100ms;
      auto request = nackfrag(1, {1, 4, {0xF0000000}});
      request.count = c.counts[i];
      writer.handle_nackfrag(kReaderA.prefix, request, now);
      const SequenceNumber wanted[] = {1};
      writer.handle_acknack(kReaderA.prefix, kReaderA.entity_id, 1, wanted, RequestCount{c.counts[i], now});
      const auto out = writer.tick(now).value();
      answered += samples_in(out).empty() ? 0 : 1;
    }
    EXPECT_EQ(answered, c.answered);
  }
  // The fragments a reader asks for come to at most 16 MiB (what one
  // NACK_FRAG can name of 64 KiB fragments): here 1024 of 16 KiB.
  auto settings = config({reader(kReaderA, 2)});
  settings.fragment_size = 16384;
  ReliableWriter writer(settings);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(writer.write(payload(700 * 16384)).has_value());
  for (std::uint32_t base = 1; base < 700; base += 256) {
    for (SequenceNumber sn : {1, 2}) {
      writer.handle_nackfrag(kReaderA.prefix, nackfrag(sn, {base, 256, std::vector<std::uint32_t>(8, ~0u)}), RuntimeTime(0s));
    }
  }
  std::size_t fragments = 0;
  for (const auto& [sn, numbers] : writer.reader_proxies()[0].requested_fragments) fragments += numbers.size();
  EXPECT_EQ(fragments, 1024u);
}
