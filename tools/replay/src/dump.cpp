#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "trellic/recorder/format.hpp"
#include "commands.hpp"
#include "recording_file.hpp"
#include "tables.hpp"

namespace trellic_replay {

namespace {

using trellic_recorder::format::Header;
using trellic_recorder::reader::FrameInfo;

template <typename Entry>
std::string_view name_at(const std::vector<Entry>& table, std::uint32_t index) {
  const Entry* entry = entry_at(table, index);
  return entry != nullptr ? std::string_view(entry->name) : kOutOfRange;
}

// The text of a line after its timestamp, ",participant,topic,kind,length\n",
// kept while frames repeat its fields, as the frames of one stream do: the
// names part while the indices and kind stay, the length while it stays.
class LineTail {
 public:
  // Tails up to this long are copied as one fixed-size block.
  static constexpr std::size_t kBlockBytes = 64;

  explicit LineTail(const Header& header) : header_(header) {}

  // The tail of `frame`'s line, with at least kBlockBytes readable from it.
  std::string_view of(const FrameInfo& frame) {
    // The fields are read one by one and compared as words: a compiler that
    // merges field comparisons into one wide load of the frame, just written
    // field by field, stalls on it.
    const std::uint64_t indices = std::uint64_t{frame.participant_idx} << 32 | frame.topic_idx;
    const auto kind = static_cast<std::uint8_t>(frame.sample_kind);
    if (indices != indices_ || kind != kind_) {
      indices_ = indices;
      kind_ = kind;
      text_.clear();
      text_.append(",").append(name_at(header_.participants, frame.participant_idx));
      text_.append(",").append(name_at(header_.topics, frame.topic_idx));
      text_.append(",").append(trellic_recorder::format::sample_kind_name(frame.sample_kind)).append(",");
      names_length_ = text_.size();
      text_.resize(std::max(names_length_ + kDecimalBytes + 1, kBlockBytes));
      write_length(frame.payload_len);
    } else if (frame.payload_len != payload_len_) {
      write_length(frame.payload_len);
    }
    return std::string_view(text_.data(), length_);
  }

 private:
  // Writes the length and the line's end after the names.
  void write_length(std::uint32_t payload_len) {
    payload_len_ = payload_len;
    char* end = write_decimal(text_.data() + names_length_, std::uint64_t{payload_len_});
    *end++ = '\n';
    length_ = static_cast<std::size_t>(end - text_.data());
  }

  const Header& header_;
  std::string text_;
  std::size_t names_length_ = 0;  // of ",participant,topic,kind,"
  std::size_t length_ = 0;        // of the whole tail
  std::uint64_t indices_ = 0;
  std::uint8_t kind_ = 0xFF;  // no kind: the first frame writes the names
  std::uint32_t payload_len_ = 0;
};

// Neighbouring timestamps mostly share all but their last eight digits: the
// digits before those are kept as text.
class TimestampText {
 public:
  // Writes `timestamp` at `out`, which has room for kDecimalBytes; the end.
  char* write(char* out, std::int64_t timestamp) {
    if (timestamp < kBlock) return write_decimal(out, timestamp);
    const auto value = static_cast<std::uint64_t>(timestamp);
    const std::uint64_t high = value / kBlock;
    if (high != high_) {
      high_ = high;
      high_length_ = static_cast<std::size_t>(write_decimal(high_text_, high_) - high_text_);
    }
    // The high part of an i64 has at most 11 digits.
    std::memcpy(out, high_text_, 16);
    const auto low = static_cast<std::uint32_t>(value - high * kBlock);
    return decimal_detail::put_eight(out + high_length_, decimal_detail::eight_digits(low));
  }

 private:
  static constexpr std::int64_t kBlock = 100000000;
  std::uint64_t high_ = 0;  // 0 is never kept: such timestamps are below kBlock
  char high_text_[kDecimalBytes] = {};
  std::size_t high_length_ = 0;
};

void print_line(Output& out, TimestampText& timestamps, std::int64_t timestamp, std::string_view tail) {
  if (tail.size() > LineTail::kBlockBytes) {
    out << timestamp << tail;
    return;
  }
  char* line = out.room(kDecimalBytes + LineTail::kBlockBytes);
  line = timestamps.write(line, timestamp);
  std::memcpy(line, tail.data(), LineTail::kBlockBytes);
  out.commit(line + tail.size());
}

}  // namespace

CommandResult cmd_dump(const std::string& path, Output& out) {
  auto file = open_recording(path);
  if (!file) return std::unexpected(file.error());
  auto reader = file->reader();
  auto header = parse_header(reader, path);
  if (!header) return std::unexpected(header.error());

  out << "# t_delta_ns,participant,topic,kind,payload_len\n";
  // The listing's state lives in the callable itself rather than behind
  // references to this frame, which saves the loop a few loads a line.
  // A frame that names no topic ends it, as damage: the frames before it
  // stay listed.
  std::optional<FrameInfo> nameless;
  std::uint64_t frames = 0;
  auto listed = reader.for_each_frame_info([&out, &nameless, &frames, topics = header->topics.size(),
                                            tail = LineTail(*header), timestamps = TimestampText()](
                                               const FrameInfo& frame) mutable {
    ++frames;
    if (frame.topic_idx >= topics) {
      nameless = frame;
      return false;
    }
    print_line(out, timestamps, frame.timestamp, tail.of(frame));
    // A failed standard output ends the listing early; main reports it.
    return !out.failed();
  });
  if (!listed) return std::unexpected(frame_error(listed.error(), path));
  if (nameless) return std::unexpected(frame_naming_no_topic(frames, nameless->topic_idx, header->topics.size()));
  return {};
}

}  // namespace trellic_replay
