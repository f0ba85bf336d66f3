#pragma once

// A recording to publish into a live domain and capture again: three topics,
// frames a millisecond apart in turn across them, payloads that carry their
// topic and number, one empty payload and one far above a datagram's size.

#include <cstdint>
#include <vector>

#include "crates/recorder/src/format.hpp"

namespace trellic_recorder_bridge::testing {

struct SampleRecording {
  trellic_recorder::format::Header header;
  std::vector<trellic_recorder::format::Frame> frames;

  std::vector<std::uint8_t> bytes() const;
};

// `frames_per_topic` frames for each of the three topics.
SampleRecording sample_recording(std::size_t frames_per_topic);

}  // namespace trellic_recorder_bridge::testing
