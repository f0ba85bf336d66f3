#include "crates/recorder/src/format.hpp"
#include "tools/replay/src/commands.hpp"
#include "tools/replay/src/recording_file.hpp"
#include "tools/replay/src/tables.hpp"

namespace trellic_replay {

namespace {

template <typename Entry>
std::string_view name_at(const std::vector<Entry>& table, std::uint32_t index) {
  const Entry* entry = entry_at(table, index);
  return entry != nullptr ? std::string_view(entry->name) : kOutOfRange;
}

}  // namespace

CommandResult cmd_dump(const std::string& path, Output& out) {
  auto file = open_recording(path);
  if (!file) return std::unexpected(file.error());
  auto reader = file->reader();
  auto header = parse_header(reader, path);
  if (!header) return std::unexpected(header.error());

  out << "# t_delta_ns,participant,topic,kind,payload_len\n";
  // A failed standard output ends the listing early; main reports it.
  while (!out.failed()) {
    auto frame = reader.next_frame_view();
    if (!frame) return std::unexpected(frame_error(frame.error(), path));
    if (!*frame) break;
    const auto& view = **frame;
    out << view.timestamp << ',' << name_at(header->participants, view.participant_idx) << ','
        << name_at(header->topics, view.topic_idx) << ','
        << trellic_recorder::format::sample_kind_name(view.sample_kind) << ',' << std::uint64_t{view.payload.size()}
        << '\n';
  }
  return {};
}

}  // namespace trellic_replay
