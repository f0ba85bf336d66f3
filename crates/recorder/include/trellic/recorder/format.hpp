#pragma once

// The records of a recording file and their encoders. A recording is one
// header followed by one frame per sample, every integer little endian, with
// no padding, index or trailer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellic_recorder::format {

// "TRLC" read as one little-endian u32.
inline constexpr std::uint32_t kFileMagic = 0x434C5254;
// Version 2 adds each frame's encapsulation identifier; versions 0 and 1 are
// read alike, without one.
inline constexpr std::uint32_t kWrittenVersion = 2;
inline constexpr std::uint32_t kFirstVersionWithEncapsulation = 2;
inline constexpr std::uint32_t kNewestReadableVersion = 2;
inline constexpr std::uint8_t kFrameMagic = 0x46;  // 'F'
inline constexpr std::size_t kFrameOverhead = 24;
// Every count and length field is a u32.
inline constexpr std::uint64_t kMaxFieldValue = 0xFFFFFFFFu;
// The largest payload a reader hands out whole: the largest sample that the
// participant handles by default (64 MiB), with 64 KiB to spare for what an
// application puts around its body. A larger length is taken for damage
// rather than waited for: read from a pipe, its bytes would all be held.
inline constexpr std::uint64_t kMaxPayloadBytes = (64u << 20) + (64u << 10);

enum class SampleKind : std::uint8_t {
  Alive = 0,
  NotAliveDisposed = 1,
  NotAliveUnregistered = 2,
};

// The kind's name as the listings print it.
std::string_view sample_kind_name(SampleKind kind);
// The kind a file byte stands for; bytes above 2 are none.
std::optional<SampleKind> sample_kind_from_byte(std::uint8_t byte);

using Guid = std::array<std::uint8_t, 16>;
// The two identifier octets of a sample's encapsulation header, in wire order
// (00 01 CDR little endian, 00 07 CDR2 little endian, ...): how the payload
// is serialized.
using EncapsulationId = std::array<std::uint8_t, 2>;

struct ParticipantEntry {
  std::string name;
  Guid guid{};

  friend bool operator==(const ParticipantEntry&, const ParticipantEntry&) = default;
};

// Holds the name first; the file holds the type name first.
struct TopicEntry {
  std::string name;
  std::string type_name;

  friend bool operator==(const TopicEntry&, const TopicEntry&) = default;
};

struct Header {
  std::vector<ParticipantEntry> participants;
  std::vector<TopicEntry> topics;
  std::int64_t time_base = 0;  // real-time nanoseconds since the Unix epoch

  // Appends the encoding, always as version 2. Every table and text must fit
  // its u32 field (see oversized_field).
  void write(std::vector<std::uint8_t>& out) const;

  friend bool operator==(const Header&, const Header&) = default;
};

struct Frame {
  std::int64_t timestamp = 0;  // nanoseconds since the header's time base
  std::uint32_t participant_idx = 0;
  std::uint32_t topic_idx = 0;
  SampleKind sample_kind = SampleKind::Alive;
  EncapsulationId encapsulation{0x00, 0x07};
  std::vector<std::uint8_t> payload;  // without the encapsulation header

  // Appends the encoding; the payload must fit its u32 length field.
  void write(std::vector<std::uint8_t>& out) const;
  std::size_t encoded_size() const { return kFrameOverhead + payload.size(); }

  friend bool operator==(const Frame&, const Frame&) = default;
};

// A field whose count or length cannot be represented in the format.
struct OversizedField {
  std::string_view field;  // static text naming the table, text or payload
  std::uint64_t size;
};

std::optional<OversizedField> oversized_field(const Header& header);
std::optional<OversizedField> oversized_field(const Frame& frame);

}  // namespace trellic_recorder::format
