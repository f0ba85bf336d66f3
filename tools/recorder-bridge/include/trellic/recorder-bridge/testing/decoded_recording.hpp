#pragma once

// A whole recording decoded into owned records, for comparing what the bridge
// wrote with what the test expects.
//
// A bridge that is still running appends to its file while a test reads it,
// so the bytes read may end inside the header or inside a frame: only the
// tolerant form takes such a tail as "not written yet". Anything else that
// does not decode (a wrong magic, a damaged frame) fails the test in both.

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

namespace decoded_recording_internal {

// Whether the bytes may end before the recording does.
enum class Tail : std::uint8_t { Complete, MayBeUnwritten };

// A read error fails the test, except a truncation in a recording that is
// still being written: the reader only reports Truncated when it reaches the
// end of the bytes, so what came before it is whole.
inline void expect_unwritten_tail(const trellic_recorder::reader::ReadError& error, Tail tail) {
  if (tail == Tail::MayBeUnwritten && error.kind == trellic_recorder::reader::ReadErrorKind::Truncated) return;
  ADD_FAILURE() << "the recording did not decode: " << error.message();
}

inline DecodedRecording decode(std::span<const std::uint8_t> bytes, Tail tail) {
  DecodedRecording decoded;
  trellic_recorder::reader::RecordReader reader(bytes);
  auto header = reader.parse_header();
  if (!header) {
    expect_unwritten_tail(header.error(), tail);
    return decoded;
  }
  decoded.header = *header;
  for (;;) {
    auto frame = reader.next_frame_view();
    if (!frame) {
      expect_unwritten_tail(frame.error(), tail);
      return decoded;
    }
    if (!*frame) return decoded;
    const auto& view = **frame;
    decoded.frames.push_back({.timestamp = view.timestamp,
                              .participant_idx = view.participant_idx,
                              .topic_idx = view.topic_idx,
                              .sample_kind = view.sample_kind,
                              .encapsulation = view.encapsulation.value_or(trellic_recorder::format::EncapsulationId{}),
                              .payload = {view.payload.begin(), view.payload.end()}});
  }
}

}  // namespace decoded_recording_internal

// A finished recording: every byte of it must decode.
inline DecodedRecording decode_recording(std::span<const std::uint8_t> bytes) {
  return decoded_recording_internal::decode(bytes, decoded_recording_internal::Tail::Complete);
}

// A recording a running bridge is writing: a header cut short is no header
// yet (an empty result), a last frame cut short is left out.
inline DecodedRecording decode_recording_written_so_far(std::span<const std::uint8_t> bytes) {
  return decoded_recording_internal::decode(bytes, decoded_recording_internal::Tail::MayBeUnwritten);
}

}  // namespace trellic_recorder_bridge::testing
