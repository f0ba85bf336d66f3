// A reliable reader that stops answering for a while: the writer's writes go
// on after the silent-reader bound, its history keeps the reader's place
// within the retention bounds (its own, and the one its writers share), and
// what it gives up past them is counted on both sides, never more than the
// history held. The reader is a real ReliableReader fed the writer's
// datagrams where the reader's side matters.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"
#include "trellic/rtps/endpoints/silent_reader_budget.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"
#include "trellic/rtps/wire/datagram.hpp"

using namespace std::chrono_literals;
using trellic_rtps::history_cache::HistoryKind;
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::reader_proxy::ReaderProxy;
using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::reliable_reader::ReliableReaderConfig;
using trellic_rtps::reliable_writer::Datagrams;
using trellic_rtps::reliable_writer::kSampleOverhead;
using trellic_rtps::reliable_writer::ReliableWriter;
using trellic_rtps::reliable_writer::ReliableWriterConfig;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::silent_reader_budget::SilentReaderBudget;
using trellic_rtps::silent_reader_budget::SilentReaderShare;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_rtps::writer_proxy::WriterProxy;
namespace interpreter = trellic_rtps::submessage_interpreter;
namespace metrics = trellic_rtps::metrics;

namespace {

const Guid kWriter{{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, {{0, 0, 1}, EntityKind::UserWriterWithKey}};
const Guid kReader{{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}, {{0, 0, 2}, EntityKind::UserReaderWithKey}};
constexpr std::chrono::nanoseconds kSilentBound = 1s;
constexpr std::uint64_t kWindow = 1 << 20;

// A user writer's settings with the given retention bounds.
ReliableWriterConfig writer_config(std::uint64_t retention_bytes,
                                   std::shared_ptr<SilentReaderBudget> budget = nullptr) {
  ReliableWriterConfig config;
  config.guid = kWriter;
  ReaderProxy proxy;
  proxy.guid = kReader;
  proxy.unicast_locators = {Locator::udp_v4({127, 0, 0, 2}, 7410)};
  config.reader_proxies = {proxy};
  config.history_kind = HistoryKind::keep_last(32);
  config.max_samples = 1024;
  config.window_bytes = kWindow;
  config.silent_reader_bound = kSilentBound;
  config.silent_reader_retention_bytes = retention_bytes;
  config.silent_reader_budget = std::move(budget);
  return config;
}

// A user reader's settings, matched with the writer.
ReliableReaderConfig reader_config() {
  ReliableReaderConfig config;
  config.guid = kReader;
  WriterProxy proxy;
  proxy.guid = kWriter;
  proxy.unicast_locators = {Locator::udp_v4({127, 0, 0, 1}, 7411)};
  config.writer_proxies = {proxy};
  config.reorder_capacity = 256;
  config.counts_losses = true;
  return config;
}

std::vector<std::uint8_t> payload_of(SequenceNumber sn, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(sn * 31 + i);
  return bytes;
}

std::uint64_t reader_drops() {
  return metrics::counters().skipped_by_gap->get() + metrics::counters().skipped_by_heartbeat->get();
}

// How the reader stops: from the first acknowledgement it sends at or after
// `at`, for `lasting` (it takes nothing in and sends nothing out), or, with
// acknowledgements_lost, it receives everything and none of its
// acknowledgements ever arrive.
struct Pause {
  std::chrono::milliseconds at{0};
  std::chrono::milliseconds lasting{0};
  bool acknowledgements_lost = false;
};

// Writes `samples` samples of `size` octets at 500 a second (a write that
// window_wait holds back waits, and the ones due meanwhile follow at once),
// ticks writer and reader every 5 ms, and passes datagrams between them at
// once, in 1 ms steps until the writer has nothing unacknowledged or `end`.
class PausedReaderRun {
 public:
  PausedReaderRun(ReliableWriterConfig config, std::size_t samples, std::size_t size, Pause pause)
      : writer_(std::move(config)), reader_(reader_config()), samples_(samples), size_(size), pause_(pause) {}

  void run(std::chrono::milliseconds end) {
    for (std::chrono::milliseconds t{0}; t <= end; ++t) {
      now_ = RuntimeTime(t);
      if (paused_ && now_ >= resume_at_) {
        paused_ = false;
        const auto& proxy = writer_.reader_proxies().front();
        most_behind_ = std::max<std::int64_t>(most_behind_, writer_.last_sn() - proxy.acked_sn);
      }
      write_due(t);
      if (t.count() % 5 == 0) {
        to_reader(writer_.tick(now_).value());
        to_writer(reader_.tick_outbound(now_).value());
      }
      if (written_ == samples_ && settled()) break;
    }
  }

  // Everything written is acknowledged, and the reader has taken or
  // skipped all of it.
  bool settled() const {
    const SequenceNumber last = writer_.last_sn();
    return !paused_ && writer_.reader_proxies().front().acked_sn == last &&
           reader_.writers().front().delivered_up_to == last;
  }

  ReliableWriter& writer() { return writer_; }
  const std::vector<SequenceNumber>& delivered() const { return delivered_; }
  int wait_episodes() const { return wait_episodes_; }
  // How many samples the writer had not seen acknowledged when the reader woke.
  std::int64_t most_behind() const { return most_behind_; }
  std::chrono::nanoseconds longest_wait() const { return longest_wait_; }
  std::uint64_t largest_history_bytes() const { return largest_history_bytes_; }
  std::string violation() const { return violation_; }

 private:
  void write_due(std::chrono::milliseconds t) {
    const std::size_t due = std::min<std::size_t>(samples_, static_cast<std::size_t>(t / 2ms) + 1);
    bool waiting = false;
    while (written_ < due) {
      if (writer_.window_wait(now_)) {
        waiting = true;
        break;
      }
      ++written_;
      Datagrams out;
      ASSERT_TRUE(writer_
                      .write_with_heartbeat(trellic_rtps::SharedBytes::copy_of(
                                                payload_of(static_cast<SequenceNumber>(written_), size_)),
                                            now_, out)
                      .has_value());
      writer_.fragments_sent();
      to_reader(std::move(out));
      const auto& history = writer_.history();
      largest_history_bytes_ = std::max(largest_history_bytes_, history.bytes() + history.len() * kSampleOverhead);
    }
    if (waiting && !wait_started_) {
      wait_started_ = now_;
      ++wait_episodes_;
    }
    if (!waiting && wait_started_) {
      longest_wait_ = std::max(longest_wait_, trellic_rtps::runtime_clock::elapsed_since(now_, *wait_started_));
      wait_started_.reset();
    }
  }

  // What one side sends reaches the other at once, and each answer is
  // handled before the next datagram, as the runtime does.
  void to_reader(Datagrams datagrams) {
    pending_to_reader_.insert(pending_to_reader_.end(), std::make_move_iterator(datagrams.begin()),
                              std::make_move_iterator(datagrams.end()));
    drain();
  }
  void to_writer(Datagrams datagrams) {
    pending_to_writer_.insert(pending_to_writer_.end(), std::make_move_iterator(datagrams.begin()),
                              std::make_move_iterator(datagrams.end()));
    drain();
  }

  void drain() {
    if (draining_) return;
    draining_ = true;
    while (!pending_to_reader_.empty() || !pending_to_writer_.empty()) {
      if (!pending_to_reader_.empty()) {
        OutboundDatagram datagram = std::move(pending_to_reader_.front());
        pending_to_reader_.pop_front();
        if (!paused_) reader_takes(datagram);
        continue;
      }
      OutboundDatagram datagram = std::move(pending_to_writer_.front());
      pending_to_writer_.pop_front();
      if (paused_ || pause_.acknowledgements_lost) continue;
      writer_takes(datagram);
      // It stops right after an acknowledgement: everything it holds is acknowledged.
      if (!pause_started_ && pause_.lasting.count() > 0 && now_ >= RuntimeTime(pause_.at)) {
        pause_started_ = true;
        paused_ = true;
        resume_at_ = RuntimeTime(pause_.at + pause_.lasting);
        pending_to_reader_.clear();
      }
    }
    draining_ = false;
  }

  void reader_takes(const OutboundDatagram& datagram) {
    const auto parsed = trellic_rtps::datagram::decode_datagram(datagram.bytes);
    ASSERT_TRUE(parsed.has_value());
    std::vector<DeliveredSample> released;
    interpreter::interpret(
        *parsed, std::nullopt,
        [&](const interpreter::SubmessageContext& context, const interpreter::ReaderBound& input) {
          interpreter::feed(reader_, context, input, now_, released);
        },
        [](const auto&, const auto&) {});
    for (const auto& sample : released) {
      const SequenceNumber previous = delivered_.empty() ? 0 : delivered_.back();
      if (sample.sn <= previous) violation_ = "sample " + std::to_string(sample.sn) + " out of order or twice";
      const auto expected = payload_of(sample.sn, size_);
      if (!std::equal(expected.begin(), expected.end(), sample.payload.span().begin(), sample.payload.span().end())) {
        violation_ = "sample " + std::to_string(sample.sn) + " corrupt";
      }
      delivered_.push_back(sample.sn);
    }
    // Heartbeats are answered at once.
    to_writer(reader_.tick_outbound(now_).value());
  }

  void writer_takes(const OutboundDatagram& datagram) {
    const auto parsed = trellic_rtps::datagram::decode_datagram(datagram.bytes);
    ASSERT_TRUE(parsed.has_value());
    bool acknowledged = false;
    interpreter::interpret(
        *parsed, std::nullopt, [](const auto&, const auto&) {},
        [&](const interpreter::SubmessageContext& context, const interpreter::WriterBound& input) {
          interpreter::feed(writer_, context, input, now_);
          acknowledged = acknowledged || input.is_acknack();
        });
    // An acknowledgement is answered at once.
    if (acknowledged) to_reader(writer_.tick(now_).value());
  }

  ReliableWriter writer_;
  ReliableReader reader_;
  std::size_t samples_;
  std::size_t size_;
  Pause pause_;
  RuntimeTime now_;
  std::size_t written_ = 0;
  bool paused_ = false;
  bool pause_started_ = false;
  RuntimeTime resume_at_;
  bool draining_ = false;
  std::deque<OutboundDatagram> pending_to_reader_;
  std::deque<OutboundDatagram> pending_to_writer_;
  std::vector<SequenceNumber> delivered_;
  std::optional<RuntimeTime> wait_started_;
  int wait_episodes_ = 0;
  std::int64_t most_behind_ = 0;
  std::chrono::nanoseconds longest_wait_{0};
  std::uint64_t largest_history_bytes_ = 0;
  std::string violation_;
};

std::vector<SequenceNumber> one_to(std::size_t n) {
  std::vector<SequenceNumber> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = static_cast<SequenceNumber>(i + 1);
  return all;
}

TEST(WriterRetention, APausedReaderIsRepairedWithinTheBoundsAndWhatIsGivenUpIsCountedOnBothSides) {
  constexpr std::size_t kSize = 1024;
  struct Case {
    const char* name;
    std::size_t samples;
    Pause pause;
    std::uint64_t retention_bytes;
    bool loses;  // whether the pause outlasts a bound
    std::int64_t behind_at_least;  // samples the writer had not seen acknowledged when it woke
  };
  const Case cases[] = {
      {"paused 2 s", 3000, {3000ms, 2000ms}, 32 << 20, false, 900},
      {"paused 4 s", 3000, {3000ms, 4000ms}, 32 << 20, false, 1400},
      {"paused 5 s, over 2000 samples behind", 5000, {3000ms, 5000ms}, 32 << 20, false, 2000},
      // No time bound: a reader keeps its place until it is removed (its
      // participant's lease is the owner's to watch) or the bytes run out.
      {"paused 9 s", 8000, {5000ms, 9000ms}, 32 << 20, false, 4000},
      {"paused 15 s", 8000, {5000ms, 15000ms}, 32 << 20, false, 5000},
      {"paused past the byte bound", 3000, {3000ms, 8000ms}, kWindow + kWindow / 4, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t metric_before = metrics::counters().given_up_for_reader->get();
    const std::uint64_t drops_before = reader_drops();
    PausedReaderRun run(writer_config(c.retention_bytes), c.samples, kSize, c.pause);
    run.run(40s);
    EXPECT_EQ(run.violation(), "");
    EXPECT_TRUE(run.settled());
    // Writes wait once at most, for the silent-reader bound, then go on.
    EXPECT_LE(run.wait_episodes(), 1);
    EXPECT_LE(run.longest_wait(), kSilentBound + 5ms);
    EXPECT_EQ(run.writer().last_sn(), static_cast<SequenceNumber>(c.samples));
    EXPECT_EQ(run.writer().reader_proxies().front().acked_sn, run.writer().last_sn());
    const std::uint64_t given_up = run.writer().samples_given_up();
    EXPECT_EQ(given_up, c.samples - run.delivered().size());
    EXPECT_EQ(metrics::counters().given_up_for_reader->get() - metric_before, given_up);
    EXPECT_EQ(reader_drops() - drops_before, given_up);
    if (c.loses) {
      EXPECT_GT(given_up, 0u);
    } else {
      EXPECT_EQ(run.delivered(), one_to(c.samples));
    }
    EXPECT_GE(run.most_behind(), c.behind_at_least);
    // The history kept the reader's place within the bounds.
    EXPECT_LE(run.largest_history_bytes(), std::max(c.retention_bytes, kWindow) + 2 * (kSize + kSampleOverhead));
  }
}

TEST(WriterRetention, AReaderWhoseAcknowledgementsNeverArriveHoldsWritesOnceAndIsGivenUpAtTheBound) {
  constexpr std::size_t kSamples = 3000;
  constexpr std::size_t kSize = 1024;
  constexpr std::uint64_t kBound = 2 << 20;
  const std::uint64_t metric_before = metrics::counters().given_up_for_reader->get();
  PausedReaderRun run(writer_config(kBound), kSamples, kSize, Pause{.acknowledgements_lost = true});
  run.run(20s);
  EXPECT_LE(run.wait_episodes(), 1);
  EXPECT_LE(run.longest_wait(), kSilentBound + 5ms);
  // It got everything, but the writer cannot know: once what it has not
  // acknowledged passes the byte bound, every sample but the newest 32
  // (which the history keeps anyway) is given up, once, and the reader
  // loses nothing by the GAPs that say so. The writer looks before every
  // write and at every tick, so it gives up right after the sample that
  // takes the outstanding bytes past the bound (the kFirstPast-th): all of
  // them but the newest 32. The rest of the stream, with those 32, stays
  // within the bound, so that is the only time.
  constexpr std::uint64_t kDepth = 32;
  constexpr std::uint64_t kFirstPast = kBound / (kSize + kSampleOverhead) + 1;
  static_assert(kSamples - kFirstPast + kDepth < kFirstPast);
  EXPECT_EQ(run.delivered(), one_to(kSamples));
  const std::uint64_t given_up = run.writer().samples_given_up();
  EXPECT_EQ(given_up, kFirstPast - kDepth);
  EXPECT_EQ(metrics::counters().given_up_for_reader->get() - metric_before, given_up);
  EXPECT_EQ(run.writer().reader_proxies().front().acked_sn, static_cast<SequenceNumber>(given_up));
  EXPECT_LE(run.largest_history_bytes(), kBound + 2 * (kSize + kSampleOverhead));
}

// A reader that is lost and then matched again (its participant paused past
// its lease, say) comes back known: with what it had acknowledged when it
// was lost and with what was given up for it then, so that it is named once,
// as returning. A reader that left comes back new, as does one never met.
TEST(WriterRetention, AReaderThatIsLostGivesUpWhatTheHistoryHeldForItOneThatLeavesNothing) {
  using trellic_rtps::reader_proxy::ReaderRemoval;
  struct Case {
    const char* name;
    std::uint64_t written_before_match;  // a late joiner: written while it was not matched
    std::uint64_t written;
    SequenceNumber acknowledged;
    SequenceNumber expired_up_to;  // what lifespan removed from the history
    ReaderRemoval removal;
    std::uint64_t given_up;
  };
  const Case cases[] = {
      {"lease ended with 6 of 10 unacknowledged", 0, 10, 4, 0, ReaderRemoval::lost, 6},
      {"lost after acknowledging everything", 0, 10, 10, 0, ReaderRemoval::lost, 0},
      // It may have every sample and simply not have acknowledged before it went.
      {"left with 6 of 10 unacknowledged", 0, 10, 4, 0, ReaderRemoval::left, 0},
      {"left after acknowledging everything", 0, 10, 10, 0, ReaderRemoval::left, 0},
      // Only what the history held is the reader's to lose: the newest 32 of
      // a writer that kept writing before the reader joined...
      {"late joiner lost before its first acknowledgement", 100'000, 0, 0, 0, ReaderRemoval::lost, 32},
      {"late joiner lost after 5 more writes", 100'000, 5, 0, 0, ReaderRemoval::lost, 37},
      // ...and none of what lifespan took out of it.
      {"lifespan emptied the history", 0, 10, 4, 10, ReaderRemoval::lost, 0},
      {"lifespan took 3 of the 6 unacknowledged", 0, 10, 4, 7, ReaderRemoval::lost, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t metric_before = metrics::counters().given_up_for_reader->get();
    ReliableWriterConfig config = writer_config(32 << 20);
    ReaderProxy joiner = config.reader_proxies.front();
    config.reader_proxies.clear();
    ReliableWriter writer(std::move(config));
    const auto write = [&](std::uint64_t count) {
      for (std::uint64_t i = 0; i < count; ++i) {
        ASSERT_TRUE(writer.write_with_heartbeat(payload_of(writer.last_sn() + 1, 100), RuntimeTime(1s)));
      }
    };
    write(c.written_before_match);
    writer.add_reader_proxy(joiner);
    write(c.written);
    if (c.acknowledged != 0) writer.handle_acknack(kReader.prefix, kReader.entity_id, c.acknowledged + 1, {});
    writer.history().remove_up_to(c.expired_up_to);
    EXPECT_TRUE(writer.remove_reader_proxy(kReader, c.removal));
    EXPECT_EQ(writer.samples_given_up(), c.given_up);
    EXPECT_EQ(metrics::counters().given_up_for_reader->get() - metric_before, c.given_up);

    write(3);
    for (Guid guid : {kReader, Guid{{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}, kReader.entity_id}}) {
      ReaderProxy back = joiner;
      back.guid = guid;
      back.acked_sn = back.highest_sent_sn = back.written_before_match = writer.last_sn();
      writer.add_reader_proxy(back);
    }
    const auto& proxies = writer.reader_proxies();
    ASSERT_EQ(proxies.size(), 2u);
    EXPECT_EQ(proxies[0].acked_when_lost,
              c.removal == ReaderRemoval::lost ? std::optional<SequenceNumber>(c.acknowledged) : std::nullopt);
    EXPECT_EQ(proxies[1].acked_when_lost, std::nullopt);
    EXPECT_EQ(writer.samples_given_up_for_returned(), c.given_up);
  }
}

constexpr std::chrono::milliseconds kTickPeriod{5};
constexpr std::chrono::milliseconds kWriteEvery{2};
// The most samples one writer writes between two ticks.
constexpr std::uint64_t kWritesBetweenTicks = (kTickPeriod + kWriteEvery - 1ms) / kWriteEvery;

// The most a budget held over a run of writes, and the most it held right
// after every writer had ticked.
struct BudgetHeld {
  std::uint64_t most = 0;
  std::uint64_t most_after_ticks = 0;
};

// Writes in turns, as the writers of one runtime do: each turn, writers[k]
// writes per_turn[k] samples of size octets to its reader, which never
// answers. Each write goes once window_wait lets it, the clock moving on by
// what it asks for, then kWriteEvery; every kTickPeriod of that clock each
// writer ticks, as the tick thread has them do.
BudgetHeld write_in_turns(std::vector<ReliableWriter>& writers, const std::vector<std::uint64_t>& per_turn,
                          std::uint64_t turns, std::size_t size, const SilentReaderBudget* budget) {
  RuntimeTime now(1s);
  RuntimeTime next_tick = now;
  BudgetHeld held;
  const auto note_held = [&](std::uint64_t& most) {
    if (budget) most = std::max(most, budget->held_bytes());
  };
  const auto pass = [&](std::chrono::nanoseconds span) {
    const RuntimeTime until = now + span;
    for (; next_tick <= until; next_tick += kTickPeriod) {
      now = next_tick;
      for (auto& writer : writers) EXPECT_TRUE(writer.tick(now).has_value());
      note_held(held.most_after_ticks);
    }
    now = until;
  };
  for (std::uint64_t turn = 0; turn < turns; ++turn) {
    for (std::size_t k = 0; k < writers.size(); ++k) {
      ReliableWriter& writer = writers[k];
      for (std::uint64_t i = 0; i < per_turn[k]; ++i) {
        while (const auto wait = writer.window_wait(now)) pass(*wait);
        EXPECT_TRUE(writer.write_with_heartbeat(payload_of(writer.last_sn() + 1, size), now).has_value());
        writer.fragments_sent();
        note_held(held.most);
        pass(kWriteEvery);
      }
    }
  }
  held.most = std::max(held.most, held.most_after_ticks);
  return held;
}

TEST(WriterRetention, WritersSharingABudgetHoldNoMoreThanItForASilentReaderBeyondTheirNewestSamples) {
  constexpr std::size_t kSize = 1024;
  constexpr std::uint64_t kSamplesEach = 6000;  // about 6.4 MiB each
  constexpr std::uint64_t kShared = 4 << 20;
  constexpr std::uint64_t kDepth = 32;
  struct Case {
    const char* name;
    bool shared;
  };
  // Beside it, the same writers each within their own bound and nothing
  // shared: they keep the reader's place whole.
  for (const Case c : {Case{"sharing a 4 MiB budget", true}, Case{"each on its own 32 MiB", false}}) {
    SCOPED_TRACE(c.name);
    const std::uint64_t metric_before = metrics::counters().given_up_for_reader->get();
    auto budget = c.shared ? std::make_shared<SilentReaderBudget>(kShared) : nullptr;
    std::vector<ReliableWriter> writers;
    writers.reserve(2);
    writers.emplace_back(writer_config(32 << 20, budget));
    writers.emplace_back(writer_config(32 << 20, budget));
    const BudgetHeld held = write_in_turns(writers, {100, 100}, kSamplesEach / 100, kSize, budget.get());
    std::uint64_t given_up = 0;
    for (auto& writer : writers) {
      const ReaderProxy& reader = writer.reader_proxies().front();
      EXPECT_TRUE(reader.silent);
      // What was given up is what the history held for it, and never the
      // newest samples the history keeps anyway.
      EXPECT_EQ(writer.samples_given_up(), static_cast<std::uint64_t>(reader.acked_sn));
      EXPECT_LE(reader.acked_sn, writer.last_sn() - static_cast<SequenceNumber>(kDepth));
      given_up += writer.samples_given_up();
    }
    EXPECT_EQ(metrics::counters().given_up_for_reader->get() - metric_before, given_up);
    if (!c.shared) {
      EXPECT_EQ(given_up, 0u);
      continue;
    }
    EXPECT_GT(given_up, 0u);
    // However long it goes on, past the budget by what one writer writes
    // between two ticks at most (the writer above its share of the budget
    // learns it at its next write or tick), and by one sample once every
    // writer has ticked (a write reports what its writer held before it).
    EXPECT_LE(held.most, kShared + kWritesBetweenTicks * (kSize + kSampleOverhead));
    EXPECT_LE(held.most_after_ticks, kShared + kSize + kSampleOverhead);
    EXPECT_LE(budget->held_bytes(), kShared + kWritesBetweenTicks * (kSize + kSampleOverhead));
    // A writer that goes takes its part with it.
    writers.clear();
    EXPECT_EQ(budget->held_bytes(), 0u);
  }
}

// Three writers whose silent readers' samples outgrow the budget they share:
// the one holding most (it writes four times as fast) gives up what it holds
// for its reader, while the two small ones, within their even share of the
// budget, keep every sample for theirs, even those whose report takes the
// total past it.
TEST(WriterRetention, PastASharedBudgetTheWriterHoldingMostGivesUpAndTheSmallOnesKeepTheirs) {
  constexpr std::size_t kSize = 1024;
  constexpr std::uint64_t kShared = 4 << 20;
  constexpr std::uint64_t kTurns = 1200;
  const std::uint64_t metric_before = metrics::counters().given_up_for_reader->get();
  auto budget = std::make_shared<SilentReaderBudget>(kShared);
  std::vector<ReliableWriter> writers;
  writers.reserve(3);
  for (int k = 0; k < 3; ++k) writers.emplace_back(writer_config(32 << 20, budget));
  const BudgetHeld held = write_in_turns(writers, {4, 1, 1}, kTurns, kSize, budget.get());
  // The small ones stayed within a third of the budget throughout.
  static_assert((kTurns - 32) * (kSize + kSampleOverhead) <= kShared / 3);
  const ReliableWriter& largest = writers[0];
  EXPECT_GT(largest.samples_given_up(), 0u);
  EXPECT_EQ(largest.samples_given_up(), static_cast<std::uint64_t>(largest.reader_proxies().front().acked_sn));
  for (std::size_t k = 1; k < writers.size(); ++k) {
    SCOPED_TRACE(k);
    const ReaderProxy& reader = writers[k].reader_proxies().front();
    EXPECT_TRUE(reader.silent);
    EXPECT_EQ(writers[k].samples_given_up(), 0u);
    EXPECT_EQ(reader.acked_sn, 0);
  }
  EXPECT_EQ(metrics::counters().given_up_for_reader->get() - metric_before, largest.samples_given_up());
  // Past the budget by one sample at most once every writer has ticked.
  // Between two ticks the two small ones' readers go silent, each bringing
  // what its writer kept for it within the window into the budget at once;
  // the writer holding most gives it back at its next tick.
  EXPECT_LE(held.most_after_ticks, kShared + kSize + kSampleOverhead);
  EXPECT_LE(held.most, kShared + 2 * kWindow);
}

// The rule on the parts alone (a limit of 100): the writers report their
// parts in order, then look again in the same order, as at their next write
// or tick; past the limit, one whose part is above an even share of it (the
// limit over the writers holding anything) is to give up, and then holds
// nothing.
TEST(SilentReaderBudget, PastTheLimitAPartAboveAnEvenShareIsGivenUpAndOneWithinItIsKept) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> parts;
    std::vector<bool> gives_up;
  };
  const Case cases[] = {
      {"the largest of three gives up, the small ones keep theirs", {70, 20, 20}, {true, false, false}},
      {"the largest gives up when it looks last", {20, 20, 70}, {false, false, true}},
      {"two equal holders: the first to look gives up, the other is then within the limit",
       {60, 60},
       {true, false}},
      // Counted as a holder, it would narrow the share to 33 and take the 40.
      {"a writer that holds nothing gives up nothing and narrows no share", {0, 40, 70}, {false, false, true}},
      {"within the limit nobody gives up, however uneven", {90, 5, 5}, {false, false, false}},
      {"alone past the limit", {101}, {true}},
      {"of two above their share, the first to look gives up", {40, 45, 25}, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = std::make_shared<SilentReaderBudget>(100);
    std::vector<SilentReaderShare> shares;
    shares.reserve(c.parts.size());
    for (const std::uint64_t part : c.parts) {
      shares.emplace_back(budget);
      shares.back().hold(part);
    }
    std::vector<bool> gave_up;
    for (std::size_t k = 0; k < shares.size(); ++k) {
      gave_up.push_back(shares[k].hold(c.parts[k]));
      if (gave_up.back()) shares[k].hold(0);
    }
    EXPECT_EQ(gave_up, c.gives_up);
  }
}

// A writer that goes leaves the holders: the even share of those that stay
// widens again.
TEST(SilentReaderBudget, AWriterThatGoesTakesItsPartAndItsPlaceAmongTheHolders) {
  auto budget = std::make_shared<SilentReaderBudget>(100);
  SilentReaderShare first(budget);
  SilentReaderShare second(budget);
  first.hold(40);
  second.hold(40);
  {
    SilentReaderShare gone(budget);
    EXPECT_TRUE(gone.hold(40));  // 120 held, an even share is 33
  }
  EXPECT_EQ(budget->held_bytes(), 80u);
  EXPECT_FALSE(first.hold(55));  // 95 held
  EXPECT_FALSE(second.hold(50));  // 105 held, but an even share is 50 again
  EXPECT_TRUE(first.hold(55));
}

// A reader that acknowledges one more sample every 0.9 s never stays without
// progress for the silent-reader bound: it is never silent, nothing is given
// up, and it holds the writer to its pace, one sample per acknowledgement,
// each write waiting less than the bound. A write waits at most the bound
// per silence, not per stream.
TEST(WriterRetention, AReaderThatCreepsForwardHoldsTheWriterToItsPaceEachWaitWithinTheSilentBound) {
  constexpr std::size_t kSize = 1024;
  constexpr std::chrono::milliseconds kCreep{900};
  ReliableWriter writer(writer_config(32 << 20));
  RuntimeTime now(1s);
  // Its window fills at once; it has acknowledged nothing yet.
  while (!writer.window_wait(now)) {
    ASSERT_TRUE(writer.write_with_heartbeat(payload_of(writer.last_sn() + 1, kSize), now));
  }
  const SequenceNumber window_full_at = writer.last_sn();
  RuntimeTime next_acknowledgement = now + kCreep;
  std::optional<RuntimeTime> waiting_since;
  std::chrono::nanoseconds longest_wait{0};
  int acknowledgements = 0;
  for (const RuntimeTime end = now + 20s; now < end; now += 1ms) {
    if (now >= next_acknowledgement) {
      writer.handle_acknack(kReader.prefix, kReader.entity_id, writer.reader_proxies().front().acked_sn + 2, {});
      ++acknowledgements;
      next_acknowledgement += kCreep;
    }
    if (writer.window_wait(now)) {
      if (!waiting_since) waiting_since = now;
      longest_wait = std::max(longest_wait, now - *waiting_since);
      continue;
    }
    waiting_since.reset();
    ASSERT_TRUE(writer.write_with_heartbeat(payload_of(writer.last_sn() + 1, kSize), now));
  }
  EXPECT_FALSE(writer.reader_proxies().front().silent);
  EXPECT_EQ(writer.samples_given_up(), 0u);
  EXPECT_LT(longest_wait, kSilentBound);
  EXPECT_NEAR(static_cast<double>(writer.last_sn() - window_full_at), acknowledgements, 1);
}

}  // namespace
