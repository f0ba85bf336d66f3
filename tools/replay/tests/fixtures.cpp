/*
 * Builds the bytes of each committed recording from the recorder format's Header and Frame
 * writers. encode writes the current layout. encode_as_older writes the same thing, then rewrites
 * the version byte and cuts two bytes out of each frame to get the layout of versions 0 and 1.
 * all() names each image, and some are damaged on purpose: an empty file, a wrong magic, a last
 * frame cut short, and indices past the header's tables.
 */
#include "fixtures.hpp"

#include <limits>

#include "trellic/recorder/format.hpp"

namespace trellic_replay::fixtures {

namespace {

using trellic_recorder::format::Frame;
using trellic_recorder::format::Guid;
using trellic_recorder::format::Header;
using trellic_recorder::format::SampleKind;
using Bytes = std::vector<std::uint8_t>;

Bytes encode(const Header& header, const std::vector<Frame>& frames) {
  Bytes out;
  header.write(out);
  for (const Frame& frame : frames) frame.write(out);
  return out;
}

// The layout of versions 0 and 1: no encapsulation after the sample kind.
Bytes encode_as_older(std::uint8_t version, const Header& header, const std::vector<Frame>& frames) {
  Bytes out;
  header.write(out);
  // Byte 4 follows the four-byte magic and is overwritten with the older version number.
  out[4] = version;
  for (const Frame& frame : frames) {
    const auto start = static_cast<std::ptrdiff_t>(out.size());
    frame.write(out);
    // The offsets are relative to this frame, because start is taken before it is written. Bytes
    // 18 and 19 are the encapsulation described above.
    out.erase(out.begin() + start + 18, out.begin() + start + 20);
  }
  return out;
}

Guid counting_guid() {
  Guid guid{};
  // Gives bytes A0 to AF, which the inspect listing shows for the kamera participant.
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<std::uint8_t>(0xA0 + i);
  return guid;
}

// Two participants and two topics, as a bridge and a second recorder might
// share; the frames use every sample kind and indices beyond both tables.
Header session_header() {
  return Header{.participants = {{.name = "recorder-bridge"}, {.name = "kamera", .guid = counting_guid()}},
                .topics = {{.name = "chatter", .type_name = "std_msgs::msg::String"},
                           {.name = "odom", .type_name = "nav_msgs::msg::Odometry"}},
                .time_base = 1'700'000'000'123'456'789};
}

std::vector<Frame> session_frames() {
  // The third frame names topic 5 and the fourth names participant 7, both past the two-entry
  // tables. The fourth frame's timestamp is also earlier than the third's, and the payloads total
  // 3 + 0 + 4 + 10 = 17 bytes.
  return {
      Frame{.timestamp = 1'000'000, .payload = {1, 2, 3}},
      Frame{.timestamp = 1'500'000, .participant_idx = 1, .topic_idx = 1, .sample_kind = SampleKind::NotAliveDisposed},
      Frame{.timestamp = 2'500'000, .topic_idx = 5, .sample_kind = SampleKind::NotAliveUnregistered,
            .payload = {4, 5, 6, 7}},
      Frame{.timestamp = 2'000'000, .participant_idx = 7, .payload = Bytes(10, 0x46)},
  };
}

}  // namespace

std::vector<Fixture> all() {
  const Header bridge{.participants = {{.name = "recorder-bridge"}},
                      .topics = {{.name = "chatter", .type_name = "std_msgs::msg::String"}},
                      .time_base = 1'700'000'000'000'000'000};

  // Recordings written before frames kept their encapsulation, as the tools
  // still read and inject them.
  Bytes truncated = encode_as_older(1, session_header(), session_frames());
  // Cuts the last frame's 10-byte payload to 9 bytes.
  truncated.pop_back();

  const Bytes version0 = encode_as_older(0, Header{.topics = {{.name = "t", .type_name = "T"}}, .time_base = -42},
                                         {Frame{.timestamp = -5, .payload = {9}}});

  Bytes bad_magic = encode(bridge, {});
  // Changes the last byte of the four-byte magic.
  bad_magic[3] = 'X';

  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

  // 300 ms of frames on two topics, starting far from the time base.
  std::vector<Frame> paced;
  for (int i = 0; i < 4; ++i) {
    // Timestamps are 5.0, 5.1, 5.2 and 5.3 s, topics alternate 0 and 1, and payload lengths are 0
    // to 3 bytes.
    paced.push_back(Frame{.timestamp = 5'000'000'000 + i * 100'000'000, .topic_idx = std::uint32_t(i % 2),
                          .payload = Bytes(std::size_t(i), 0)});
  }

  return {
      {"empty.trlcrec", {}},
      {"bad_magic.trlcrec", bad_magic},
      {"no_frames.trlcrec", encode(bridge, {})},
      {"session.trlcrec", encode_as_older(1, session_header(), session_frames())},
      {"truncated.trlcrec", truncated},
      {"version0.trlcrec", version0},
      {"extreme_range.trlcrec", encode(bridge, {Frame{.timestamp = kMax}, Frame{.timestamp = kMin}})},
      {"paced.trlcrec", encode(session_header(), paced)},
  };
}

}  // namespace trellic_replay::fixtures
