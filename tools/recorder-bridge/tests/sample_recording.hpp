#pragma once

// A recording to publish into a live domain and capture again: three topics,
// frames a millisecond apart in turn across them, payloads that carry their
// topic and number, one empty payload and one far above a datagram's size.
//
// It opens with one lead-in frame per topic, half a second before the rest: a
// best-effort writer may send its first sample before the reader has learnt
// of it, so the lead-in may be lost, and it gives discovery time before the
// frames that must all arrive.

#include <cstdint>
#include <string_view>
#include <vector>

#include "trellic/recorder/format.hpp"

namespace trellic_recorder_bridge::testing {

struct SampleRecording {
  trellic_recorder::format::Header header;
  std::vector<trellic_recorder::format::Frame> frames;  // lead-in first

  static constexpr std::string_view kLeadIn = "lead-in";

  std::vector<std::uint8_t> bytes() const;
};

// `frames_per_topic` frames for each of the three topics.
SampleRecording sample_recording(std::size_t frames_per_topic);

}  // namespace trellic_recorder_bridge::testing
