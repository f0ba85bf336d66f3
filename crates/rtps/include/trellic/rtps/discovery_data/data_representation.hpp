#pragma once

// Choosing the data representation a writer uses towards one reader.

#include <cstdint>
#include <optional>
#include <span>

namespace trellic_rtps::publication_data::data_representation {

inline constexpr std::int16_t XCDR1 = 0;
inline constexpr std::int16_t XCDR2 = 2;

// An empty list on either side stands for [XCDR1]. With negotiate set, the
// first of the writer's ids that the reader accepts; otherwise the writer's
// first id if the reader accepts it. Nothing when there is no such id.
std::optional<std::int16_t> negotiate(std::span<const std::int16_t> writer_ids,
                                      std::span<const std::int16_t> reader_ids, bool negotiate);

}  // namespace trellic_rtps::publication_data::data_representation
