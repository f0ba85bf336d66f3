/*
 * Encodes the recording header and frames as little-endian bytes appended to a caller's vector,
 * and finds beforehand any count or length too large for its u32 field. A string goes out as a u32
 * length followed by its bytes, with no terminator. The write methods cast sizes to u32 without
 * checking, so oversized_field is where a too-long table, text or payload is caught.
 */
#include "trellic/recorder/format.hpp"

#include "trellic/foundation/endian.hpp"

namespace trellic_recorder::format {

namespace {

using trellic_foundation::endian::append_le;

void append_string(std::vector<std::uint8_t>& out, std::string_view text) {
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Returns the field's label and size only when size exceeds kMaxFieldValue; a size equal to the
// limit passes.
std::optional<OversizedField> oversized(std::string_view field, std::uint64_t size) {
  if (size > kMaxFieldValue) return OversizedField{field, size};
  return std::nullopt;
}

}  // namespace

std::string_view sample_kind_name(SampleKind kind) {
  switch (kind) {
    case SampleKind::Alive: return "Alive";
    case SampleKind::NotAliveDisposed: return "NotAliveDisposed";
    case SampleKind::NotAliveUnregistered: return "NotAliveUnregistered";
  }
  // Reached only for a value outside the three enumerators, which is named Alive.
  return "Alive";
}

std::optional<SampleKind> sample_kind_from_byte(std::uint8_t byte) {
  // Every byte up to NotAliveUnregistered's value is taken as a kind; a larger byte yields
  // nothing, which the reader turns into UnknownSampleKind.
  if (byte > static_cast<std::uint8_t>(SampleKind::NotAliveUnregistered)) return std::nullopt;
  return static_cast<SampleKind>(byte);
}

// Order: magic, version, time_base, both counts, then every participant as guid bytes and name,
// then every topic as type name before name; the counts precede the tables so a reader knows how
// many entries follow.
void Header::write(std::vector<std::uint8_t>& out) const {
  append_le<std::uint32_t>(out, kFileMagic);
  append_le<std::uint32_t>(out, kWrittenVersion);
  append_le<std::int64_t>(out, time_base);
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(participants.size()));
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(topics.size()));
  for (const ParticipantEntry& participant : participants) {
    out.insert(out.end(), participant.guid.begin(), participant.guid.end());
    append_string(out, participant.name);
  }
  for (const TopicEntry& topic : topics) {
    append_string(out, topic.type_name);
    append_string(out, topic.name);
  }
}

// Order: one magic byte, i64 timestamp, u32 participant and topic indices, one sample-kind byte,
// the encapsulation bytes, then the payload length and the payload.
void Frame::write(std::vector<std::uint8_t>& out) const {
  out.push_back(kFrameMagic);
  append_le<std::int64_t>(out, timestamp);
  append_le<std::uint32_t>(out, participant_idx);
  append_le<std::uint32_t>(out, topic_idx);
  out.push_back(static_cast<std::uint8_t>(sample_kind));
  out.insert(out.end(), encapsulation.begin(), encapsulation.end());
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

// Both table sizes are checked before any entry, and the first field found too large is returned,
// so only one is reported even when several are.
std::optional<OversizedField> oversized_field(const Header& header) {
  if (auto too_big = oversized("participant table", header.participants.size())) return too_big;
  if (auto too_big = oversized("topic table", header.topics.size())) return too_big;
  for (const ParticipantEntry& participant : header.participants) {
    if (auto too_big = oversized("participant name", participant.name.size())) return too_big;
  }
  for (const TopicEntry& topic : header.topics) {
    if (auto too_big = oversized("topic type name", topic.type_name.size())) return too_big;
    if (auto too_big = oversized("topic name", topic.name.size())) return too_big;
  }
  return std::nullopt;
}

// The payload length is the only frame field written from a size; the indices are already u32.
std::optional<OversizedField> oversized_field(const Frame& frame) {
  return oversized("payload", frame.payload.size());
}

}  // namespace trellic_recorder::format
