#pragma once

// The frame of a user sample: the encapsulation header 00 07 00 0P (CDR2
// little endian) followed by the serialized sample and P zero octets that pad
// it to a multiple of four. The padding keeps every submessage that follows a
// DATA on a four-octet boundary; the option octet's two low bits tell the
// reader how many octets to drop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace trellic_dcps::runtime {

inline constexpr std::array<std::uint8_t, 4> kUserEncapsulationHeader{0x00, 0x07, 0x00, 0x00};
// Samples up to this size are framed on the stack, without an allocation.
inline constexpr std::size_t kStackFrameSize = 1536;

// Calls use(frame) with the framed sample and returns its result.
template <typename Use>
decltype(auto) with_framed_sample(std::span<const std::uint8_t> payload, Use&& use) {
  const std::size_t padding = (4 - payload.size() % 4) % 4;
  const std::size_t frame_size = kUserEncapsulationHeader.size() + payload.size() + padding;
  auto fill = [&](std::uint8_t* frame) {
    std::memcpy(frame, kUserEncapsulationHeader.data(), kUserEncapsulationHeader.size());
    frame[3] = static_cast<std::uint8_t>(padding);
    if (!payload.empty()) std::memcpy(frame + kUserEncapsulationHeader.size(), payload.data(), payload.size());
    std::memset(frame + kUserEncapsulationHeader.size() + payload.size(), 0, padding);
  };
  if (frame_size <= kStackFrameSize) {
    std::array<std::uint8_t, kStackFrameSize> frame;
    fill(frame.data());
    return use(std::span<const std::uint8_t>(frame.data(), frame_size));
  }
  std::vector<std::uint8_t> frame(frame_size);
  fill(frame.data());
  return use(std::span<const std::uint8_t>(frame));
}

}  // namespace trellic_dcps::runtime
