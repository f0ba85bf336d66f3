#include "sample_recording.hpp"

#include <string>

namespace trellic_recorder_bridge::testing {

namespace {

using trellic_recorder::format::Frame;

// Larger than one datagram, so the sample travels in fragments.
constexpr std::size_t kLargePayload = 100'000;

std::vector<std::uint8_t> payload(std::uint32_t topic, std::size_t number) {
  const std::string text = "topic " + std::to_string(topic) + " sample " + std::to_string(number);
  return {text.begin(), text.end()};
}

}  // namespace

std::vector<std::uint8_t> SampleRecording::bytes() const {
  std::vector<std::uint8_t> out;
  header.write(out);
  for (const Frame& frame : frames) frame.write(out);
  return out;
}

SampleRecording sample_recording(std::size_t frames_per_topic) {
  SampleRecording recording;
  recording.header = {.participants = {{.name = "sample-publisher"}},
                      .topics = {{"chatter", "std_msgs::msg::String"},
                                 {"odom", "nav_msgs::msg::Odometry"},
                                 {"camera", "sensor_msgs::msg::Image"}},
                      .time_base = 1'700'000'000'000'000'000};
  for (std::uint32_t topic = 0; topic < 3; ++topic) {
    recording.frames.push_back({.timestamp = topic * 1'000'000, .topic_idx = topic,
                                .payload = {SampleRecording::kLeadIn.begin(), SampleRecording::kLeadIn.end()}});
  }
  std::int64_t timestamp = 500'000'000;
  for (std::size_t number = 0; number < frames_per_topic; ++number) {
    for (std::uint32_t topic = 0; topic < 3; ++topic) {
      Frame frame{.timestamp = timestamp, .topic_idx = topic, .payload = payload(topic, number)};
      if (topic == 1 && number == 1) frame.payload.clear();
      if (topic == 2 && number == 2) frame.payload.assign(kLargePayload, static_cast<std::uint8_t>(number));
      recording.frames.push_back(std::move(frame));
      timestamp += 1'000'000;
    }
  }
  return recording;
}

}  // namespace trellic_recorder_bridge::testing
