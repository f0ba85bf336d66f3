#include <cstring>
#include <string>

#include "crates/recorder/src/format.hpp"
#include "tools/replay/src/commands.hpp"
#include "tools/replay/src/recording_file.hpp"
#include "tools/replay/src/tables.hpp"

namespace trellic_replay {

namespace {

using trellic_recorder::format::Header;
using trellic_recorder::reader::FrameInfo;

template <typename Entry>
std::string_view name_at(const std::vector<Entry>& table, std::uint32_t index) {
  const Entry* entry = entry_at(table, index);
  return entry != nullptr ? std::string_view(entry->name) : kOutOfRange;
}

// The text between a line's timestamp and its payload length,
// ",participant,topic,kind,", kept while frames repeat its indices and kind,
// as the frames of one stream do.
class LineMiddle {
 public:
  // Middles up to this long are copied as one fixed-size block.
  static constexpr std::size_t kBlockBytes = 64;

  explicit LineMiddle(const Header& header) : header_(header) {}

  // The middle of `frame`'s line, with at least kBlockBytes readable from it.
  std::string_view of(const FrameInfo& frame) {
    // The fields are read one by one and compared as two words: a compiler
    // that merges field comparisons into one wide load of the frame, just
    // written field by field, stalls on it.
    const std::uint64_t indices = std::uint64_t{frame.participant_idx} << 32 | frame.topic_idx;
    const auto kind = static_cast<std::uint8_t>(frame.sample_kind);
    if (length_ == 0 || indices != indices_ || kind != kind_) {
      indices_ = indices;
      kind_ = kind;
      text_.clear();
      text_.append(",").append(name_at(header_.participants, frame.participant_idx));
      text_.append(",").append(name_at(header_.topics, frame.topic_idx));
      text_.append(",").append(trellic_recorder::format::sample_kind_name(frame.sample_kind)).append(",");
      length_ = text_.size();
      if (text_.size() < kBlockBytes) text_.resize(kBlockBytes);
    }
    return std::string_view(text_.data(), length_);
  }

 private:
  const Header& header_;
  std::string text_;
  std::size_t length_ = 0;
  std::uint64_t indices_ = 0;
  std::uint8_t kind_ = 0;
};

// Neighbouring timestamps mostly share all but their last eight digits: the
// digits before those are kept as text.
class TimestampText {
 public:
  // Writes `timestamp` at `out`, which has room for kDecimalBytes; the end.
  char* write(char* out, std::int64_t timestamp) {
    if (timestamp < kBlock) return write_decimal(out, timestamp);
    const auto value = static_cast<std::uint64_t>(timestamp);
    if (value / kBlock != high_) {
      high_ = value / kBlock;
      high_length_ = static_cast<std::size_t>(write_decimal(high_text_, high_) - high_text_);
    }
    // The high part of an i64 has at most 11 digits.
    std::memcpy(out, high_text_, 16);
    return decimal_detail::put_eight(out + high_length_, decimal_detail::eight_digits(value % kBlock));
  }

 private:
  static constexpr std::int64_t kBlock = 100000000;
  std::uint64_t high_ = 0;  // 0 is never kept: such timestamps are below kBlock
  char high_text_[kDecimalBytes] = {};
  std::size_t high_length_ = 0;
};

void print_line(Output& out, TimestampText& timestamps, const FrameInfo& frame, std::string_view middle) {
  if (middle.size() > LineMiddle::kBlockBytes) {
    out << frame.timestamp << middle << std::uint64_t{frame.payload_len} << '\n';
    return;
  }
  char* line = out.room(kDecimalBytes + LineMiddle::kBlockBytes + kDecimalBytes + 1);
  line = timestamps.write(line, frame.timestamp);
  std::memcpy(line, middle.data(), LineMiddle::kBlockBytes);
  line = write_decimal(line + middle.size(), std::uint64_t{frame.payload_len});
  *line++ = '\n';
  out.commit(line);
}

}  // namespace

CommandResult cmd_dump(const std::string& path, Output& out) {
  auto file = open_recording(path);
  if (!file) return std::unexpected(file.error());
  auto reader = file->reader();
  auto header = parse_header(reader, path);
  if (!header) return std::unexpected(header.error());

  out << "# t_delta_ns,participant,topic,kind,payload_len\n";
  LineMiddle middle(*header);
  TimestampText timestamps;
  // A failed standard output ends the listing early; main reports it.
  while (!out.failed()) {
    auto frame = reader.next_frame_info();
    if (!frame) return std::unexpected(frame_error(frame.error(), path));
    if (!*frame) break;
    print_line(out, timestamps, **frame, middle.of(**frame));
  }
  return {};
}

}  // namespace trellic_replay
