#pragma once

// The frame of a user sample: the encapsulation header 00 07 00 0P (CDR2
// little endian) followed by the serialized sample and P zero octets that pad
// it to a multiple of four. The padding keeps every submessage that follows a
// DATA on a four-octet boundary; the option octet's two low bits tell the
// reader how many octets to drop.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "trellic/rtps/wire/shared_bytes.hpp"

namespace trellic_dcps::runtime {

inline constexpr std::array<std::uint8_t, 4> kUserEncapsulationHeader{0x00, 0x07, 0x00, 0x00};

// The two identifier octets of an encapsulation header, in wire order.
using EncapsulationId = std::array<std::uint8_t, 2>;
inline constexpr EncapsulationId kUserEncapsulationId{kUserEncapsulationHeader[0], kUserEncapsulationHeader[1]};

// The framed sample, in a pooled buffer that the writer's history keeps as
// it is. A caller that serialized the payload itself names its encapsulation.
inline trellic_rtps::SharedBytes framed_sample(std::span<const std::uint8_t> payload,
                                              EncapsulationId encapsulation = kUserEncapsulationId) {
  const std::size_t padding = (4 - payload.size() % 4) % 4;
  return trellic_rtps::SharedBytes::filled(
      kUserEncapsulationHeader.size() + payload.size() + padding, [&](std::span<std::uint8_t> frame) {
        frame[0] = encapsulation[0];
        frame[1] = encapsulation[1];
        frame[2] = kUserEncapsulationHeader[2];
        frame[3] = static_cast<std::uint8_t>(padding);
        if (!payload.empty()) std::memcpy(frame.data() + kUserEncapsulationHeader.size(), payload.data(), payload.size());
        std::fill(frame.end() - static_cast<std::ptrdiff_t>(padding), frame.end(), std::uint8_t{0});
      });
}

}  // namespace trellic_dcps::runtime
