/*
 * Supplies fixed participants, topics and discovery edges, plus latency summaries computed from a
 * tick counter. A detached thread rewrites only the summaries, once a second. The edges name
 * participants by the same guid constants, so every edge joins two listed participants. The ticker
 * sets nothing else, so main loads the full data before starting it.
 */
#include "demo_data.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace trellic_dashboard::demo {

namespace {

constexpr const char* kTalker = "010f000001020304050607";
constexpr const char* kListener = "010f0000aabbccddeeff00";
constexpr const char* kImuPublisher = "010f00001122334455667";

}  // namespace

std::vector<state::ParticipantInfo> demo_participants() {
  return {{kTalker, "talker", "01.0F", 0}, {kListener, "listener", "01.0F", 0}, {kImuPublisher, "imu-publisher", "01.0F", 0}};
}

std::vector<state::TopicInfo> demo_topics() {
  return {{"rt/chatter", "std_msgs::msg::String", 1, 2, 10.0}, {"rt/imu", "sensor_msgs::msg::Imu", 1, 1, 100.0}};
}

std::vector<state::DiscoveryEdge> demo_edges() {
  return {{kTalker, kListener, "rt/chatter"}, {kImuPublisher, kListener, "rt/imu"}};
}

std::vector<state::HistogramSnapshot> demo_histograms(std::uint64_t tick) {
  // d runs -15, -14, … 14 and then wraps. Tick 0 is pinned to 0, so the first view shows the base
  // values. For example, tick 1 gives d = -14 and a = 14, so shift(35000) = 32200.
  const std::int64_t d = tick == 0 ? 0 : static_cast<std::int64_t>(tick % 30) - 15;
  const std::uint64_t a = static_cast<std::uint64_t>(std::llabs(d));
  // The lowest result is base - 3000, so every base used here stays positive after the shift.
  const auto shift = [d](std::uint64_t base) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(base) + 200 * d); };
  return {
      {"dds.write.latency", 1234 + tick, shift(35000), 12000, 980000 + 1000 * a, shift(28000), 220000 + 2000 * a},
      {"dds.read.latency", 1234 + tick, shift(41000), 18000, 1100000, shift(33000), 280000 + 3000 * a},
      {"dds.heartbeat.rtt", 56 + tick / 5, 800000, 500000, 2400000, 750000, 2100000},
  };
}

void load_demo_data(state::DashboardState& state) {
  state.set_participants(demo_participants());
  state.set_topics(demo_topics());
  state.set_histograms(demo_histograms(0));
  state.set_edges(demo_edges());
  state.set_recording({});
}

bool spawn_demo_ticker(std::shared_ptr<state::DashboardState> state) {
  try {
    std::thread([state = std::move(state)]() {
      for (std::uint64_t tick = 1;; ++tick) {
        std::this_thread::sleep_for(std::chrono::seconds(1));  // resumes after signals
        state->set_histograms(demo_histograms(tick));
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace trellic_dashboard::demo
