#pragma once

// Loading a recording for the subcommands, with their error texts.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "crates/recorder/src/format.hpp"
#include "crates/recorder/src/reader.hpp"

namespace trellic_replay {

// A file's bytes, held without being zero-filled first: recordings can be
// large, and every byte is overwritten by the read anyway.
class RecordingBytes {
 public:
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }

 private:
  friend std::expected<RecordingBytes, std::string> read_recording(const std::string& path);
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// The whole file, or "read " + the path in debug form + ": " + system text.
std::expected<RecordingBytes, std::string> read_recording(const std::string& path);

// The header, or "parse header: " + the reader's message.
std::expected<trellic_recorder::format::Header, std::string> parse_header(
    trellic_recorder::reader::RecordReader& reader);

// "read frame: " + the reader's message.
std::string frame_error(const trellic_recorder::reader::ReadError& error);

}  // namespace trellic_replay
