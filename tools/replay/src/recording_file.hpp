#pragma once

// Opening a recording for the subcommands, with their error texts.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "crates/recorder/src/file_source.hpp"
#include "crates/recorder/src/format.hpp"
#include "crates/recorder/src/reader.hpp"

namespace trellic_replay {

// A recording ready to be parsed. A regular file is read window by window, so
// memory stays bounded whatever its size; anything else (a pipe, a device)
// is read whole first. Stays in place while a reader of it is in use.
class RecordingFile {
 public:
  // A reader over the file, from its first byte.
  trellic_recorder::reader::RecordReader reader();

 private:
  friend std::expected<RecordingFile, std::string> open_recording(const std::string& path);
  std::optional<trellic_recorder::file_source::FileSource> source_;
  // Read whole, without being zero-filled first.
  std::unique_ptr<std::uint8_t[]> whole_;
  std::size_t whole_size_ = 0;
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
