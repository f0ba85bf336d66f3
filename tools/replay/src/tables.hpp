#pragma once

// Looking up a frame's indices in the header's tables, which the reader does
// not check.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trellic_replay {

// What the listings print for an index beyond its table.
inline constexpr std::string_view kOutOfRange = "<oor>";

template <typename Entry>
const Entry* entry_at(const std::vector<Entry>& table, std::uint32_t index) {
  return index < table.size() ? &table[index] : nullptr;
}

// The problem of `frames` frames whose topic index lies beyond the header's
// `topics` entries.
inline std::string frames_naming_no_topic(std::uint64_t frames, std::size_t topics) {
  return std::to_string(frames) + " frames name no topic (the header has " + std::to_string(topics) + ")";
}

// The problem of the `frame`th frame (counted from 1), whose topic index
// `index` lies beyond the header's `topics` entries: a listing ends there.
inline std::string frame_naming_no_topic(std::uint64_t frame, std::uint32_t index, std::size_t topics) {
  return "frame " + std::to_string(frame) + " names no topic (index " + std::to_string(index) + "; the header has " +
         std::to_string(topics) + ")";
}

}  // namespace trellic_replay
