#pragma once

// Loading a recording for the subcommands, with their error texts.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "crates/recorder/src/format.hpp"
#include "crates/recorder/src/reader.hpp"

namespace trellic_replay {

// The whole file, or "read " + the path in debug form + ": " + system text.
std::expected<std::vector<std::uint8_t>, std::string> read_recording(const std::string& path);

// The header, or "parse header: " + the reader's message.
std::expected<trellic_recorder::format::Header, std::string> parse_header(trellic_recorder::reader::RecordReader& reader);

// "read frame: " + the reader's message.
std::string frame_error(const trellic_recorder::reader::ReadError& error);

}  // namespace trellic_replay
