/*
 * Checks the demo data. demo_histograms(tick) yields three histograms whose values move with the
 * tick, and load_demo_data fills a DashboardState whose views are compared as exact JSON.
 */
#include "demo_data.hpp"

#include <gtest/gtest.h>

namespace demo = trellic_dashboard::demo;
using trellic_dashboard::state::DashboardState;

namespace {

// Tick 0 gives the start values; from tick 1 on, the values follow the tick's position in a
// 30-tick cycle. Example: tick 1 gives write mean 32000 + 200 = 32200, and tick 30 drops back to
// 32000. Max and p99 dip toward tick 15 and climb back, so tick 15 meets the start values. Write
// and read counts rise one per tick; the heartbeat count rises one per five ticks (tick 29 gives
// 56 + 5 = 61).
TEST(DemoData, HistogramsFollowTheSawtoothFromTheStartValues) {
  struct Case {
    std::uint64_t tick;
    std::uint64_t write_count, write_mean, write_max, write_p50, write_p99;
    std::uint64_t read_mean, read_max, read_p99;
    std::uint64_t rtt_count;
  };
  const Case cases[] = {
      {0, 1234, 35000, 980000, 28000, 220000, 41000, 1100000, 280000, 56},
      {1, 1235, 32200, 994000, 25200, 248000, 38200, 1100000, 322000, 56},
      {5, 1239, 33000, 990000, 26000, 240000, 39000, 1100000, 310000, 57},
      {15, 1249, 35000, 980000, 28000, 220000, 41000, 1100000, 280000, 59},
      {29, 1263, 37800, 994000, 30800, 248000, 43800, 1100000, 322000, 61},
      {30, 1264, 32000, 995000, 25000, 250000, 38000, 1100000, 325000, 62},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    const auto h = demo::demo_histograms(c.tick);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].name, "dds.write.latency");
    EXPECT_EQ(h[0].count, c.write_count);
    EXPECT_EQ(h[0].mean_ns, c.write_mean);
    EXPECT_EQ(h[0].min_ns, 12000u);
    EXPECT_EQ(h[0].max_ns, c.write_max);
    EXPECT_EQ(h[0].p50_ns, c.write_p50);
    EXPECT_EQ(h[0].p99_ns, c.write_p99);
    EXPECT_EQ(h[1].name, "dds.read.latency");
    EXPECT_EQ(h[1].count, c.write_count);
    EXPECT_EQ(h[1].mean_ns, c.read_mean);
    EXPECT_EQ(h[1].max_ns, c.read_max);
    EXPECT_EQ(h[1].p99_ns, c.read_p99);
    EXPECT_EQ(h[2].name, "dds.heartbeat.rtt");
    EXPECT_EQ(h[2].count, c.rtt_count);
    EXPECT_EQ(h[2].mean_ns, 800000u);
    EXPECT_EQ(h[2].p99_ns, 2100000u);
  }
}

// Both edges end at the listener, which therefore has two incoming edges. Participants are
// compared only by their first record, and the recording stays inactive with a null path.
TEST(DemoData, LoadsAGraphOfThreeParticipantsWithBothEdgesAtTheListener) {
  DashboardState state;
  demo::load_demo_data(state);
  EXPECT_EQ(state.graph_json(),
            R"({"nodes":[{"guid":"010f000001020304050607","label":"talker","kind":"participant"},)"
            R"({"guid":"010f0000aabbccddeeff00","label":"listener","kind":"participant"},)"
            R"({"guid":"010f00001122334455667","label":"imu-publisher","kind":"participant"}],)"
            R"("edges":[{"from_guid":"010f000001020304050607","to_guid":"010f0000aabbccddeeff00","topic":"rt/chatter"},)"
            R"({"from_guid":"010f00001122334455667","to_guid":"010f0000aabbccddeeff00","topic":"rt/imu"}]})");
  EXPECT_EQ(state.topics_json(),
            R"([{"name":"rt/chatter","type_name":"std_msgs::msg::String","publishers":1,"subscribers":2,"sample_rate_hz":10.000},)"
            R"({"name":"rt/imu","type_name":"sensor_msgs::msg::Imu","publishers":1,"subscribers":1,"sample_rate_hz":100.000}])");
  EXPECT_TRUE(state.participants_json().starts_with(
      R"([{"guid_prefix_hex":"010f000001020304050607","name":"talker","vendor_id_hex":"01.0F","domain_id":0},)"));
  EXPECT_EQ(state.recording_json(), R"({"active":false,"output_path":null,"frames":0})");
}

}  // namespace
