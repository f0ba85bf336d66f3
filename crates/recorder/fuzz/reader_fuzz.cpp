// The recording reader on arbitrary bytes. Whatever it accepts must encode
// back to the same bytes (up to the version field, which is always written
// as 2, and the encapsulation field that frames of versions 0 and 1 lack),
// so the reader and the encoders agree on every field; and reading only the
// frames' fields agrees with reading whole frames, a payload past the largest
// sample refused alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "trellic/recorder/reader.hpp"

namespace {

using namespace trellic_recorder;

// Reading only the frames' fields, frame by frame or all in one pass,
// yields what reading whole frames yields, up to the same end or error.
void infos_match_views(std::span<const std::uint8_t> bytes) {
  reader::RecordReader views(bytes), infos(bytes), pass(bytes);
  if (!views.parse_header() || !infos.parse_header() || !pass.parse_header()) return;
  std::vector<reader::FrameInfo> passed;
  const auto pass_end = pass.for_each_frame_info([&](const reader::FrameInfo& frame) {
    passed.push_back(frame);
    return true;
  });
  std::size_t read = 0;
  while (true) {
    auto view = views.next_frame_view();
    auto info = infos.next_frame_info();
    if (view.has_value() != info.has_value()) __builtin_trap();
    if (!view) {
      if (!(view.error() == info.error())) __builtin_trap();
      if (pass_end || !(pass_end.error() == view.error()) || read != passed.size()) __builtin_trap();
      return;
    }
    if (view->has_value() != info->has_value()) __builtin_trap();
    if (!*view) {
      if (!pass_end || read != passed.size()) __builtin_trap();
      return;
    }
    const reader::FrameView& v = **view;
    if (static_cast<const reader::FrameInfo&>(v) != **info || v.payload.size() != v.payload_len) __builtin_trap();
    if (read >= passed.size() || passed[read] != **info) __builtin_trap();
    ++read;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  infos_match_views(bytes);
  reader::RecordReader reader(bytes);
  auto header = reader.parse_header();
  if (!header) {
    (void)header.error().message();
    return 0;
  }
  std::vector<std::uint8_t> encoded;
  header->write(encoded);
  while (true) {
    auto frame = reader.next_frame_view();
    if (!frame) {
      (void)frame.error().message();
      return 0;
    }
    if (!*frame) break;
    const format::Frame copy{(*frame)->timestamp, (*frame)->participant_idx, (*frame)->topic_idx,
                             (*frame)->sample_kind, (*frame)->encapsulation.value_or(format::EncapsulationId{}),
                             {(*frame)->payload.begin(), (*frame)->payload.end()}};
    std::vector<std::uint8_t> frame_bytes;
    copy.write(frame_bytes);
    // Older frames carry no encapsulation: drop the two octets after the kind.
    if (!(*frame)->encapsulation) frame_bytes.erase(frame_bytes.begin() + 18, frame_bytes.begin() + 20);
    encoded.insert(encoded.end(), frame_bytes.begin(), frame_bytes.end());
  }
  if (encoded.size() != size) __builtin_trap();
  encoded[4] = data[4];  // versions 0, 1 and 2 share the header layout
  if (!std::equal(encoded.begin(), encoded.end(), data)) __builtin_trap();
  return 0;
}
