#pragma once

// The alignment every datagram the writers build must keep: each submessage
// starts on a multiple of four octets from the datagram's start (so the
// length of every submessage that another follows is a multiple of four),
// and a DATA_FRAG whose sample spans several fragments uses a fragment size
// that is a multiple of four. Standard peers drop a whole datagram that
// breaks the first rule.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trellic_rtps::submessage_alignment {

// The first rule the datagram breaks, described, or nothing.
std::optional<std::string> misalignment(std::span<const std::uint8_t> datagram);

}  // namespace trellic_rtps::submessage_alignment
