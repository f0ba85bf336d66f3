/*
 * Parses a recording either from one span held whole or from a ByteSource that hands out windows.
 * All reading goes through take, which returns the next bytes and refills the window from the
 * source when the held bytes run short, and pass_over, which skips a payload without copying it.
 * parse_header reads the version and fixes how many encapsulation bytes each frame carries, so it
 * has to run before any frame is read. read_frame_fields parses every field up to the payload
 * length, and the view and info readers differ only in whether the payload is taken or passed
 * over.
 */
#include "trellic/recorder/reader.hpp"

#include <cstdio>
#include <cstring>

#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/utf8.hpp"

namespace trellic_recorder::reader {


// Uses only the fields each kind fills in; e.g. Truncated with label frame_payload, needed 100 and
// left 40 reads "truncated at frame_payload: need 100 bytes, have 40".
std::string ReadError::message() const {
  switch (kind) {
    case ReadErrorKind::BadMagic: return "bad file magic (not a trlcrec)";
    case ReadErrorKind::UnsupportedVersion: return "unsupported trlcrec version: " + std::to_string(version);
    case ReadErrorKind::Truncated:
      return "truncated at " + std::string(label) + ": need " + std::to_string(needed) + " bytes, have " +
             std::to_string(left);
    case ReadErrorKind::InvalidUtf8: return "invalid utf-8 in " + std::string(label);
    case ReadErrorKind::UnknownSampleKind: return "unknown sample-kind byte " + std::to_string(byte);
    case ReadErrorKind::BadFrameMagic: {
      // Three chars hold two hex digits and the terminator, so byte 0x47 prints as 47.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", byte);
      return std::string("expected frame-magic 'F', got 0x") + hex;
    }
    // Only the system text for errno is returned, with no field label.
    case ReadErrorKind::Io: return std::strerror(error_number);
    case ReadErrorKind::Shrank: return "file shrank while being read";
    case ReadErrorKind::PayloadTooLarge:
      return "frame_payload_len " + std::to_string(needed) + " exceeds the largest sample (" +
             std::to_string(format::kMaxPayloadBytes) + " bytes)";
  }
  return "read error";
}

// With a known size the end is found by arithmetic alone; otherwise the source is asked for one
// byte at the read position, and an empty window means the input has ended.
std::expected<bool, ReadError> RecordReader::at_end() {
  if (held() > 0) return false;
  if (size_) return left() == 0;
  auto window = source_->window(window_offset_ + position_, 1);
  if (!window) return std::unexpected(window.error());
  // window_offset_ absorbs position_ before position_ resets, so window_offset_ + position_ names
  // the same input offset across the swap.
  window_offset_ += position_;
  bytes_ = *window;
  position_ = 0;
  return bytes_.empty();
}

std::expected<std::span<const std::uint8_t>, ReadError> RecordReader::take(std::uint64_t count,
                                                                          std::string_view label) {
  // A field longer than the held bytes needs a refill; with a known size, a field past the end
  // fails first without touching the source.
  if (count > held()) {
    if (size_ && count > left()) return std::unexpected(ReadError::truncated(label, count, left()));
    // Only a source-backed reader gets here: its window ends early.
    auto window = source_->window(window_offset_ + position_, count);
    if (!window) return std::unexpected(window.error());
    window_offset_ += position_;
    bytes_ = *window;
    position_ = 0;
    // A source that ends before count hands over fewer bytes, which is reported as Truncated with
    // those bytes as left.
    if (count > bytes_.size()) return std::unexpected(ReadError::truncated(label, count, bytes_.size()));
  }
  // The span points into the current window, so it is valid only until the next refill.
  const auto field = bytes_.subspan(position_, static_cast<std::size_t>(count));
  position_ += static_cast<std::size_t>(count);
  return field;
}

// Inside the held bytes only the position moves; beyond them the source skips, and the window is
// emptied so the next take refills from the new offset.
std::expected<void, ReadError> RecordReader::pass_over(std::uint64_t count, std::string_view label) {
  if (count <= held()) {
    position_ += static_cast<std::size_t>(count);
    return {};
  }
  if (size_ && count > left()) return std::unexpected(ReadError::truncated(label, count, left()));
  const std::uint64_t from = window_offset_ + position_;
  auto passed = source_->skip(from, count);
  if (!passed) return std::unexpected(passed.error());
  // Advances by what was really skipped, so a short skip still leaves the reader at the true end
  // of the input.
  window_offset_ = from + *passed;
  bytes_ = {};
  position_ = 0;
  // E.g. a 100-byte payload where the source can pass only 40 moves the reader 40 bytes on and
  // reports Truncated needing 100 with 40 left.
  if (*passed < count) return std::unexpected(ReadError::truncated(label, count, *passed));
  return {};
}

// Every fixed-width field goes through take, so a short input fails with the field's label instead
// of reading past the bytes.
template <typename T>
std::expected<T, ReadError> RecordReader::read_le(std::string_view label) {
  auto field = take(sizeof(T), label);
  if (!field) return std::unexpected(field.error());
  return trellic_foundation::endian::load_le<T>(field->data());
}

std::expected<std::uint32_t, ReadError> RecordReader::read_u32(std::string_view label) {
  return read_le<std::uint32_t>(label);
}

// The length prefix and the text share one label, so a short length and short text name the same
// field.
std::expected<std::string, ReadError> RecordReader::read_string(std::string_view label) {
  auto length = read_u32(label);
  if (!length) return std::unexpected(length.error());
  auto text = take(*length, label);
  if (!text) return std::unexpected(text.error());
  // Checked before the copy, so every string returned is valid UTF-8.
  if (!trellic_foundation::is_valid_utf8(*text)) return std::unexpected(ReadError::invalid_utf8(label));
  return std::string(text->begin(), text->end());
}

std::expected<format::Header, ReadError> RecordReader::parse_header() {
  auto magic = read_le<std::uint32_t>("magic");
  if (!magic) return std::unexpected(magic.error());
  // Magic is checked before the version, so a file of another kind reports BadMagic rather than an
  // odd version.
  if (*magic != format::kFileMagic) return std::unexpected(ReadError::bad_magic());
  auto version = read_u32("version");
  if (!version) return std::unexpected(version.error());
  // Any version up to kNewestReadableVersion is accepted; there is no lower bound.
  if (*version > format::kNewestReadableVersion) return std::unexpected(ReadError::unsupported_version(*version));
  version_ = *version;
  // Kept so that every later frame knows whether two encapsulation bytes follow the sample kind.
  encapsulation_bytes_ = version_ >= format::kFirstVersionWithEncapsulation ? 2 : 0;

  format::Header header;
  auto time_base = read_le<std::int64_t>("time_base");
  if (!time_base) return std::unexpected(time_base.error());
  header.time_base = *time_base;
  auto participant_count = read_u32("participant_count");
  if (!participant_count) return std::unexpected(participant_count.error());
  auto topic_count = read_u32("topic_count");
  if (!topic_count) return std::unexpected(topic_count.error());

  // The count comes from the file and may be anything a u32 holds; the bytes left are passed to
  // reserve_bounded along with it.
  trellic_foundation::reserve_bounded(header.participants, *participant_count, left());
  for (std::uint32_t i = 0; i < *participant_count; ++i) {
    format::ParticipantEntry entry;
    auto guid = take(entry.guid.size(), "participant_guid");
    if (!guid) return std::unexpected(guid.error());
    std::copy(guid->begin(), guid->end(), entry.guid.begin());
    auto name = read_string("participant_name");
    if (!name) return std::unexpected(name.error());
    entry.name = std::move(*name);
    header.participants.push_back(std::move(entry));
  }
  trellic_foundation::reserve_bounded(header.topics, *topic_count, left());
  for (std::uint32_t i = 0; i < *topic_count; ++i) {
    auto type_name = read_string("topic_type_name");
    if (!type_name) return std::unexpected(type_name.error());
    auto name = read_string("topic_name");
    if (!name) return std::unexpected(name.error());
    // The file stores the type name first, so both are read before the entry is built.
    header.topics.push_back({.name = std::move(*name), .type_name = std::move(*type_name)});
  }
  return header;
}

// Shared by both frame readers; it stops before the payload so each one decides whether to take it
// or skip it.
std::expected<std::optional<FrameInfo>, ReadError> RecordReader::read_frame_fields() {
  auto end = at_end();
  if (!end) return std::unexpected(end.error());
  // Input that ends exactly at a frame boundary is the normal end; input that ends inside a frame
  // fails as Truncated.
  if (*end) return std::nullopt;
  auto magic_byte = take(1, "frame_magic");
  if (!magic_byte) return std::unexpected(magic_byte.error());
  const std::uint8_t magic = (*magic_byte)[0];
  if (magic != format::kFrameMagic) return std::unexpected(ReadError::bad_frame_magic(magic));

  FrameInfo frame;
  auto timestamp = read_le<std::int64_t>("frame_timestamp");
  if (!timestamp) return std::unexpected(timestamp.error());
  frame.timestamp = *timestamp;
  auto participant_idx = read_u32("frame_participant_idx");
  if (!participant_idx) return std::unexpected(participant_idx.error());
  frame.participant_idx = *participant_idx;
  auto topic_idx = read_u32("frame_topic_idx");
  if (!topic_idx) return std::unexpected(topic_idx.error());
  frame.topic_idx = *topic_idx;
  // Read as a raw byte and mapped afterwards, so an unknown value can be reported as it stood.
  auto kind_byte = read_le<std::uint8_t>("frame_sample_kind");
  if (!kind_byte) return std::unexpected(kind_byte.error());
  auto kind = format::sample_kind_from_byte(*kind_byte);
  if (!kind) return std::unexpected(ReadError::unknown_sample_kind(*kind_byte));
  frame.sample_kind = *kind;
  // Frames of earlier versions carry no such bytes and leave encapsulation empty.
  if (version_ >= format::kFirstVersionWithEncapsulation) {
    auto encapsulation = take(2, "frame_encapsulation");
    if (!encapsulation) return std::unexpected(encapsulation.error());
    frame.encapsulation = format::EncapsulationId{(*encapsulation)[0], (*encapsulation)[1]};
  }
  auto payload_len = read_u32("frame_payload_len");
  if (!payload_len) return std::unexpected(payload_len.error());
  frame.payload_len = *payload_len;
  return frame;
}

std::expected<std::optional<FrameView>, ReadError> RecordReader::next_frame_view_slowly() {
  auto fields = read_frame_fields();
  if (!fields) return std::unexpected(fields.error());
  if (!*fields) return std::nullopt;
  const FrameInfo& frame = **fields;
  // Checked before take, so a corrupt length fails as PayloadTooLarge instead of asking the source
  // for a window of that size.
  if (frame.payload_len > format::kMaxPayloadBytes) {
    return std::unexpected(ReadError::payload_too_large(frame.payload_len));
  }
  auto payload = take(frame.payload_len, "frame_payload");
  if (!payload) return std::unexpected(payload.error());
  // The payload is a view into the current window, which the next call may replace.
  return FrameView{frame, *payload};
}

std::expected<std::optional<FrameInfo>, ReadError> RecordReader::next_frame_info_slowly() {
  auto fields = read_frame_fields();
  if (!fields) return std::unexpected(fields.error());
  if (!*fields) return std::nullopt;
  // The same limit applies here, so a bad length is rejected alike whether the frame is viewed or
  // skipped.
  if ((*fields)->payload_len > format::kMaxPayloadBytes) {
    return std::unexpected(ReadError::payload_too_large((*fields)->payload_len));
  }
  // Skipping instead of taking means an info-only pass never holds a payload in memory.
  if (auto passed = pass_over((*fields)->payload_len, "frame_payload"); !passed) {
    return std::unexpected(passed.error());
  }
  return fields;
}

}  // namespace trellic_recorder::reader
