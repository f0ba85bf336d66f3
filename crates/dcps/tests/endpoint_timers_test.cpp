// Deadline, lifespan and liveliness timers of local endpoints.

#include "timers/endpoint_timers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_rtps::endpoint_qos::LivelinessKind;
using trellic_rtps::wire_types::EntityKind;

const Guid kWriterGuid{{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, {{0, 0, 1}, EntityKind::UserWriterWithKey}};
const Guid kReaderGuid{{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, {{0, 0, 2}, EntityKind::UserReaderWithKey}};

// 100 ms as a wire duration: 0x1999999A / 2^32 s rounds up past 100 ms, so
// the timers count exactly 100 000 000 ns.
constexpr trellic_rtps::duration::Duration k100ms{0, 0x1999999A};

// Each slot is created at time 0, with automatic liveliness unless another kind is given.
UserWriterSlot writer_slot(trellic_rtps::duration::Duration deadline, trellic_rtps::duration::Duration lifespan,
                           trellic_rtps::duration::Duration lease,
                           LivelinessKind liveliness_kind = LivelinessKind::Automatic) {
  UserWriterConfig config;
  config.qos.deadline = deadline;
  config.qos.lifespan = lifespan;
  config.qos.liveliness = {liveliness_kind, lease};
  return make_user_writer_slot(kWriterGuid, config, RuntimeTime(0ms));
}

UserReaderSlot reader_slot(trellic_rtps::duration::Duration deadline, trellic_rtps::duration::Duration lease,
                           RuntimeTime registered_at) {
  UserReaderConfig config;
  config.qos.deadline = deadline;
  config.qos.liveliness.lease_duration = lease;
  // Only the channel's sending end goes into the slot; the other end is destroyed when the helper
  // returns.
  auto channel = trellic_dcps::sample_channel::make_channel<UserSample>();
  return make_user_reader_slot(kReaderGuid, config, registered_at, std::move(channel.first));
}

TEST(WriterDeadline, CountsOneMissPerPeriodOnlyAfterTheFirstWrite) {
  UserWriterSlot slot = writer_slot(k100ms, trellic_rtps::duration::kInfinite, trellic_rtps::duration::kInfinite);
  check_writer_deadline(slot, RuntimeTime(500ms));
  EXPECT_EQ(slot.deadline_missed, 0u) << "a writer that never wrote misses nothing";

  slot.last_write = RuntimeTime(1000ms);
  struct Step {
    std::chrono::milliseconds now;
    std::uint64_t missed;
  };
  // Misses count whole periods since last_write, including the boundary. At 99 ms after the write
  // there is no miss, and exactly 100 ms counts one. At 150 and 199 ms the count stays at one
  // rather than growing per call, and at 200 ms it is two.
  for (const Step& step : {Step{1099ms, 0}, Step{1100ms, 1}, Step{1150ms, 1}, Step{1199ms, 1}, Step{1200ms, 2}}) {
    check_writer_deadline(slot, RuntimeTime(step.now));
    EXPECT_EQ(slot.deadline_missed, step.missed) << step.now.count();
  }
}

TEST(ReaderDeadline, CountsFromTheRegistrationTime) {
  UserReaderSlot slot = reader_slot(k100ms, trellic_rtps::duration::kInfinite, RuntimeTime(50ms));
  // Registration was at 50 ms, so 149 ms is 99 ms in and misses nothing; 150 ms completes one
  // period and 250 ms completes two.
  check_reader_deadline(slot, RuntimeTime(149ms));
  EXPECT_EQ(slot.deadline_missed, 0u);
  check_reader_deadline(slot, RuntimeTime(150ms));
  EXPECT_EQ(slot.deadline_missed, 1u);
  check_reader_deadline(slot, RuntimeTime(250ms));
  EXPECT_EQ(slot.deadline_missed, 2u);
}

TEST(Lifespan, RemovesExpiredSamplesFromTheHistoryOldestFirst) {
  UserWriterSlot slot = writer_slot(trellic_rtps::duration::kInfinite, {1, 0}, trellic_rtps::duration::kInfinite);
  const std::vector<std::uint8_t> payload{0, 7, 0, 0, 42};
  for (const RuntimeTime written_at : {RuntimeTime(0ms), RuntimeTime(500ms), RuntimeTime(900ms)}) {
    ASSERT_TRUE(slot.writer.write(payload).has_value());
    // Each queue entry pairs the sequence number just written (1, 2 and 3 here) with its write
    // time, from which the one-second lifespan is measured.
    slot.lifespan_queue.emplace_back(*slot.writer.history().max_sn(), written_at);
  }
  // At 999 ms the oldest sample is 999 ms old and stays; at 1000 ms it is exactly one lifespan old
  // and goes, leaving sequence 2 first.
  expire_lifespans(slot, RuntimeTime(999ms));
  EXPECT_EQ(slot.writer.history().len(), 3u);
  expire_lifespans(slot, RuntimeTime(1000ms));
  EXPECT_EQ(slot.writer.history().min_sn(), 2);
  EXPECT_EQ(slot.lifespan_queue.size(), 2u);
  // At 1500 ms the sample written at 500 ms reaches one second and goes; the one written at 900 ms
  // is 600 ms old and stays.
  expire_lifespans(slot, RuntimeTime(1500ms));
  EXPECT_EQ(slot.writer.history().min_sn(), 3);
  expire_lifespans(slot, RuntimeTime(5000ms));
  EXPECT_EQ(slot.writer.history().len(), 0u);
  EXPECT_TRUE(slot.lifespan_queue.empty());
}

TEST(ReaderLease, CountsALapsedWriterOnceUntilASampleArrives) {
  UserReaderSlot slot = reader_slot(trellic_rtps::duration::kInfinite, k100ms, RuntimeTime(0ms));
  // With a 100 ms lease from registration at 0, the lapse at 100 ms is counted once. The checks at
  // 105 and 300 ms leave the count at one while writer_alive stays false.
  for (const RuntimeTime now : {RuntimeTime(100ms), RuntimeTime(105ms), RuntimeTime(300ms)})
    check_reader_lease(slot, now);
  EXPECT_EQ(slot.not_alive_count, 1u);
  EXPECT_FALSE(slot.writer_alive);

  // What delivery does when a sample arrives.
  slot.writer_alive = true;
  slot.last_sample = RuntimeTime(400ms);
  // 50 ms after the sample the lease holds; at 500 ms a full 100 ms has passed since it, so a
  // second lapse is counted.
  check_reader_lease(slot, RuntimeTime(450ms));
  EXPECT_EQ(slot.not_alive_count, 1u);
  check_reader_lease(slot, RuntimeTime(500ms));
  EXPECT_EQ(slot.not_alive_count, 2u);
}

TEST(WriterLiveliness, AutomaticFollowsWritesAndManualFollowsAssertions) {
  UserWriterSlot automatic = writer_slot(k100ms, trellic_rtps::duration::kInfinite, k100ms, LivelinessKind::Automatic);
  check_writer_liveliness(automatic, RuntimeTime(1000ms));
  EXPECT_EQ(automatic.liveliness_lost, 0u) << "not checked before the first write";
  automatic.last_write = RuntimeTime(1000ms);
  check_writer_liveliness(automatic, RuntimeTime(1100ms));
  EXPECT_EQ(automatic.liveliness_lost, 1u);
  // The loss also moved the deadline's reference.
  EXPECT_EQ(automatic.last_write, RuntimeTime(1100ms));
  // Had last_write stayed at 1000 ms, this check at 1150 ms would be 150 ms past it and count a
  // miss; measured from 1100 ms it is only 50 ms.
  check_writer_deadline(automatic, RuntimeTime(1150ms));
  EXPECT_EQ(automatic.deadline_missed, 0u);

  // Manual kinds count from the registration's assertion, writes or not.
  UserWriterSlot manual = writer_slot(trellic_rtps::duration::kInfinite, trellic_rtps::duration::kInfinite, k100ms,
                                     LivelinessKind::ManualByParticipant);
  // Liveliness is lost at 100 ms, one full lease after registration at 0, and not again at 150 ms.
  check_writer_liveliness(manual, RuntimeTime(100ms));
  EXPECT_EQ(manual.liveliness_lost, 1u);
  check_writer_liveliness(manual, RuntimeTime(150ms));
  EXPECT_EQ(manual.liveliness_lost, 1u);
}

TEST(Timers, ZeroPeriodsAreOff) {
  // Only the lifespan and the reader deadline are zero here. The writer deadline and every lease
  // are infinite, so no check should count anything even 24 hours on.
  UserWriterSlot writer = writer_slot(trellic_rtps::duration::kInfinite, {0, 0}, trellic_rtps::duration::kInfinite);
  writer.last_write = RuntimeTime(0ms);
  // This queue entry has no matching write, and a zero lifespan leaves it in place.
  writer.lifespan_queue.emplace_back(1, RuntimeTime(0ms));
  UserReaderSlot reader = reader_slot({0, 0}, trellic_rtps::duration::kInfinite, RuntimeTime(0ms));
  const RuntimeTime much_later(std::chrono::hours(24));
  check_writer_deadline(writer, much_later);
  expire_lifespans(writer, much_later);
  check_writer_liveliness(writer, much_later);
  check_reader_deadline(reader, much_later);
  check_reader_lease(reader, much_later);
  EXPECT_EQ(writer.deadline_missed + writer.liveliness_lost + reader.deadline_missed + reader.not_alive_count, 0u);
  EXPECT_EQ(writer.lifespan_queue.size(), 1u);
}

}  // namespace
