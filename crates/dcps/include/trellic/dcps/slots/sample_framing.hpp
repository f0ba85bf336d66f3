#pragma once

// The frame of a user sample: the encapsulation header 00 07 00 0P (CDR2
// little endian) followed by the serialized sample and P zero octets that pad
// it to a multiple of four. The padding keeps every submessage that follows a
// DATA on a four-octet boundary; the option octet's two low bits tell the
// reader how many octets to drop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trellic_dcps::runtime {

inline constexpr std::array<std::uint8_t, 4> kUserEncapsulationHeader{0x00, 0x07, 0x00, 0x00};

// The two identifier octets of an encapsulation header, in wire order.
using EncapsulationId = std::array<std::uint8_t, 2>;
inline constexpr EncapsulationId kUserEncapsulationId{kUserEncapsulationHeader[0], kUserEncapsulationHeader[1]};

// The framed sample, in a buffer of its own that the writer's history can
// keep as it is. A caller that serialized the payload itself names its
// encapsulation.
inline std::vector<std::uint8_t> framed_sample(std::span<const std::uint8_t> payload,
                                               EncapsulationId encapsulation = kUserEncapsulationId) {
  const std::size_t padding = (4 - payload.size() % 4) % 4;
  std::vector<std::uint8_t> frame;
  frame.reserve(kUserEncapsulationHeader.size() + payload.size() + padding);
  frame.insert(frame.end(), kUserEncapsulationHeader.begin(), kUserEncapsulationHeader.end());
  frame[0] = encapsulation[0];
  frame[1] = encapsulation[1];
  frame[3] = static_cast<std::uint8_t>(padding);
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.resize(frame.size() + padding, 0);
  return frame;
}

}  // namespace trellic_dcps::runtime
