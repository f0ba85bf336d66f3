#pragma once

// A whole recording decoded into owned records, for comparing what the bridge
// wrote with what the test expects.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "trellic/recorder/reader.hpp"

namespace trellic_recorder_bridge::testing {

struct DecodedRecording {
  trellic_recorder::format::Header header;
  std::vector<trellic_recorder::format::Frame> frames;
};

inline DecodedRecording decode_recording(std::span<const std::uint8_t> bytes) {
  DecodedRecording decoded;
  trellic_recorder::reader::RecordReader reader(bytes);
  auto header = reader.parse_header();
  EXPECT_TRUE(header.has_value());
  if (!header) return decoded;
  decoded.header = *header;
  for (;;) {
    auto frame = reader.next_frame_view();
    EXPECT_TRUE(frame.has_value());
    if (!frame || !*frame) return decoded;
    const auto& view = **frame;
    decoded.frames.push_back({.timestamp = view.timestamp,
                              .participant_idx = view.participant_idx,
                              .topic_idx = view.topic_idx,
                              .sample_kind = view.sample_kind,
                              .encapsulation = view.encapsulation.value_or(trellic_recorder::format::EncapsulationId{}),
                              .payload = {view.payload.begin(), view.payload.end()}});
  }
}

}  // namespace trellic_recorder_bridge::testing
