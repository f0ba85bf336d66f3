#include "trellic/rtps/endpoints/preemptive_acknacks.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using trellic_rtps::preemptive_acknacks::AckNackForm;
using trellic_rtps::preemptive_acknacks::PreemptiveAckNacks;
using trellic_rtps::preemptive_acknacks::PreemptiveSchedule;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::VendorId;

namespace {

// The form each vendor's writers are asked for a HEARTBEAT by: the first
// ACKNACK is always the ordinary one; the repeats are the one that
// acknowledges nothing only for the vendor whose writers answer nothing
// else, and the ordinary one (the only form the standard allows) for every
// other vendor, ours, one never heard of and a participant that announced none.
TEST(PreemptiveAckNacks, TheRepeatsTakeTheFormTheWritersVendorAnswers) {
  struct Case {
    const char* name;
    VendorId vendor;
    AckNackForm repeats;
  };
  const Case cases[] = {
      {"1.15, answers only the ACKNACK acknowledging nothing", {0x01, 0x0F}, AckNackForm::AcknowledgesNothing},
      {"1.16, logs that one as malformed", {0x01, 0x10}, AckNackForm::Ordinary},
      {"1.1", {0x01, 0x01}, AckNackForm::Ordinary},
      {"ours, 1.240", {0x01, 0xF0}, AckNackForm::Ordinary},
      {"none announced", {0x00, 0x00}, AckNackForm::Ordinary},
      {"unknown, 1.15 reversed", {0x0F, 0x01}, AckNackForm::Ordinary},
      {"unknown, 2.15", {0x02, 0x0F}, AckNackForm::Ordinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trellic_rtps::preemptive_acknacks::form_for(c.vendor), c.repeats);
    PreemptiveSchedule schedule;
    std::vector<AckNackForm> sent;
    for (int i = 0; i < 4; ++i) sent.push_back(schedule.note_sent(RuntimeTime(std::chrono::milliseconds(100 * i)), c.vendor));
    EXPECT_EQ(sent, (std::vector<AckNackForm>{AckNackForm::Ordinary, c.repeats, c.repeats, c.repeats}));
    EXPECT_EQ(schedule.sent(), 4u);
  }
}

// The next one is due once the interval has passed since the last, until
// count have left; nothing is due before the first has left.
TEST(PreemptiveAckNacks, TheNextIsDueAnIntervalAfterTheLastUntilCountHaveLeft) {
  const PreemptiveAckNacks config{.count = 3, .interval = 100ms};
  const VendorId vendor{0x01, 0x10};
  PreemptiveSchedule schedule;
  EXPECT_FALSE(schedule.due(config, RuntimeTime(1s)));
  schedule.note_sent(RuntimeTime(0ms), vendor);
  EXPECT_FALSE(schedule.due(config, RuntimeTime(99ms)));
  EXPECT_TRUE(schedule.due(config, RuntimeTime(100ms)));
  // A clock read before the last one left counts as no time passed.
  schedule.note_sent(RuntimeTime(150ms), vendor);
  EXPECT_FALSE(schedule.due(config, RuntimeTime(100ms)));
  EXPECT_TRUE(schedule.due(config, RuntimeTime(250ms)));
  schedule.note_sent(RuntimeTime(250ms), vendor);
  EXPECT_FALSE(schedule.due(config, RuntimeTime(10s)));
  EXPECT_FALSE(PreemptiveSchedule{}.due(PreemptiveAckNacks{}, RuntimeTime(1s)));
}

}  // namespace
