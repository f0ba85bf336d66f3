/*
 * Prints a summary of one recording. It opens the file, parses the header, then walks each frame's
 * info once to count frames, add payload sizes, track the smallest and largest timestamps and
 * count frames whose topic index lies beyond the header's topic table. After that walk it prints
 * the version, the header's participants and topics, and those totals. Nothing is printed unless
 * every frame was read, and frames naming no topic turn the result into an error only after the
 * whole summary has gone out.
 */
#include <algorithm>
#include <cstdio>
#include <limits>

#include "trellic/foundation/checked.hpp"
#include "trellic/cli-args/debug_text.hpp"
#include "commands.hpp"
#include "recording_file.hpp"
#include "tables.hpp"
#include "timestamps.hpp"

namespace trellic_replay {

namespace {

// Writes each GUID byte as two lowercase hex digits, separated by ", " inside brackets; bytes 0x01
// and 0xab give "[01, ab]".
std::string guid_list(const trellic_recorder::format::Guid& guid) {
  std::string out = "[";
  for (std::size_t i = 0; i < guid.size(); ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", guid[i]);
    if (i > 0) out += ", ";
    out += hex;
  }
  return out + "]";
}

}  // namespace

CommandResult cmd_inspect(const std::string& path, Output& out) {
  auto file = open_recording(path);
  if (!file) return std::unexpected(file.error());
  auto reader = file->reader();
  auto header = parse_header(reader, path);
  if (!header) return std::unexpected(header.error());

  std::uint64_t frames = 0, payload_bytes = 0, nameless = 0;
  // Both start at the opposite extreme so that the first frame's timestamp replaces each of them;
  // with no frames they stay there, and the range is then not printed.
  std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
  std::int64_t largest = std::numeric_limits<std::int64_t>::min();
  auto counted = reader.for_each_frame_info([&](const trellic_recorder::reader::FrameInfo& frame) {
    ++frames;
    // The sum saturates instead of wrapping, so a total past the u64 maximum prints as that
    // maximum rather than as a small number.
    payload_bytes = trellic_foundation::checked::saturating_add<std::uint64_t>(payload_bytes, frame.payload_len);
    smallest = std::min(smallest, frame.timestamp);
    largest = std::max(largest, frame.timestamp);
    if (frame.topic_idx >= header->topics.size()) ++nameless;
    return true;
  });
  // A failed walk returns before any output, so a partial summary is never printed.
  if (!counted) return std::unexpected(frame_error(counted.error(), path));

  out << "file: " << trellic_cli_args::debug_quoted(path) << '\n';
  // Versions 0 and 1 share one layout and were always shown as 1.
  if (reader.version() < trellic_recorder::format::kFirstVersionWithEncapsulation) {
    out << "version       = 1 (file claims compatible)\n";
  } else {
    out << "version       = " << std::uint64_t{reader.version()} << '\n';
  }
  out << "time_base_ns  = " << header->time_base << '\n';
  out << "participants  = " << std::uint64_t{header->participants.size()} << '\n';
  for (const auto& participant : header->participants) {
    out << "  - " << participant.name << " guid=" << guid_list(participant.guid) << '\n';
  }
  out << "topics        = " << std::uint64_t{header->topics.size()} << '\n';
  for (const auto& topic : header->topics) out << "  - " << topic.name << " type=" << topic.type_name << '\n';
  out << "frames        = " << frames << '\n';
  out << "payload_bytes = " << payload_bytes << '\n';
  if (frames > 0) {
    out << "ts_range_ns   = [" << smallest << " .. " << largest << "]\n";
    char duration[64];
    // The span from nanos_between is in nanoseconds and dividing by 1e6 gives milliseconds; a span
    // of 1500000 ns prints as 1.500.
    std::snprintf(duration, sizeof duration, "%.3f", static_cast<double>(nanos_between(smallest, largest)) / 1e6);
    out << "duration_ms   = " << duration << '\n';
  }
  // The summary stands; the recording is damaged all the same.
  if (nameless != 0) return std::unexpected(frames_naming_no_topic(nameless, header->topics.size()));
  return {};
}

}  // namespace trellic_replay
