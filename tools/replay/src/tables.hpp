#pragma once

// Looking up a frame's indices in the header's tables, which the reader does
// not check.

#include <cstdint>
#include <string_view>
#include <vector>

namespace trellic_replay {

// What the listings print for an index beyond its table.
inline constexpr std::string_view kOutOfRange = "<oor>";

template <typename Entry>
const Entry* entry_at(const std::vector<Entry>& table, std::uint32_t index) {
  return index < table.size() ? &table[index] : nullptr;
}

}  // namespace trellic_replay
