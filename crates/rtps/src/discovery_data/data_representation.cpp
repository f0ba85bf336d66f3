#include "trellic/rtps/discovery_data/data_representation.hpp"

#include <algorithm>

namespace trellic_rtps::publication_data::data_representation {

// An empty list stands for XCDR1 alone. With negotiate set, the writer's ids are tried in its
// order; otherwise only its first id is tried. For example, writer {2,1} and reader {1} give 1
// with negotiate and nullopt without.
std::optional<std::int16_t> negotiate(std::span<const std::int16_t> writer_ids,
                                      std::span<const std::int16_t> reader_ids, bool negotiate) {
  static constexpr std::int16_t kDefault[] = {XCDR1};
  if (writer_ids.empty()) writer_ids = kDefault;
  if (reader_ids.empty()) reader_ids = kDefault;
  const auto candidates = negotiate ? writer_ids : writer_ids.first(1);
  for (std::int16_t id : candidates) {
    if (std::find(reader_ids.begin(), reader_ids.end(), id) != reader_ids.end()) return id;
  }
  return std::nullopt;
}

}  // namespace trellic_rtps::publication_data::data_representation
