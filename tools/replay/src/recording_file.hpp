#pragma once

// Opening a recording for the subcommands, with their error texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "trellic/recorder/file_source.hpp"
#include "trellic/recorder/format.hpp"
#include "trellic/recorder/reader.hpp"
#include "trellic/recorder/stream_source.hpp"

namespace trellic_replay {

// A recording ready to be parsed: a regular file window by window, anything
// else (a pipe, a device) as it arrives, so memory stays bounded whatever the
// input's length. Stays in place while a reader of it is in use.
class RecordingFile {
 public:
  // A reader over the file, from its first byte.
  trellic_recorder::reader::RecordReader reader();

 private:
  friend std::expected<RecordingFile, std::string> open_recording(const std::string& path);
  std::optional<trellic_recorder::file_source::FileSource> file_;
  std::optional<trellic_recorder::stream_source::StreamSource> stream_;
};

// The opened file, or "read " + the path in debug form + ": " + system text.
std::expected<RecordingFile, std::string> open_recording(const std::string& path);

// The header, or "parse header: " + the reader's message.
std::expected<trellic_recorder::format::Header, std::string> parse_header(
    trellic_recorder::reader::RecordReader& reader, const std::string& path);

// "read frame: " + the reader's message; a failure to read the file itself
// reads as one when opening it: "read " + the path in debug form + ": " + text.
std::string frame_error(const trellic_recorder::reader::ReadError& error, const std::string& path);

}  // namespace trellic_replay
