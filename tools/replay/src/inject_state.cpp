#include "inject_state.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace trellic_replay {

namespace {

constexpr std::chrono::milliseconds kPeerWait{5000};
constexpr std::chrono::milliseconds kMatchWait{2000};

// A NUL-terminated copy, or the position of the NUL byte that would cut the
// name short.
std::expected<std::string, std::string> c_string(std::string_view what, std::string_view name) {
  if (const auto nul = name.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(std::string(what) + ": nul byte found in provided data at position: " + std::to_string(nul));
  }
  return std::string(name);
}

// The representation a header's identifier stands for: CDR and PL_CDR
// (00 00 to 00 03) are XCDR1, everything newer XCDR2.
std::optional<std::int16_t> representation_of(std::optional<std::array<std::uint8_t, 2>> encapsulation) {
  if (!encapsulation) return std::nullopt;
  constexpr std::int16_t kXcdr1 = 0;
  constexpr std::int16_t kXcdr2 = 2;
  return (*encapsulation)[0] == 0 && (*encapsulation)[1] <= 3 ? kXcdr1 : kXcdr2;
}

// The GUID prefix in lowercase hex, as a participant is named in reports.
std::string hex(const std::array<std::uint8_t, 12>& prefix) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : prefix) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// Whether a writer's readers still owe acknowledgements: a count that
// failed owes nothing more that can be waited for.
bool owed(const std::optional<std::uint64_t>& count) { return count && *count != 0; }

}  // namespace

void InjectState::wait_for_acknowledgements_until(const std::vector<WriterRuntime::WriterId>& writers,
                                                  std::vector<std::optional<std::uint64_t>>& counts,
                                                  Clock::time_point until) {
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (!owed(counts[i])) continue;
    const auto left = std::max(Clock::duration::zero(), until - runtime_.now());
    counts[i] = runtime_.wait_for_acknowledgements(writers[i], std::chrono::ceil<std::chrono::milliseconds>(left));
  }
}

std::vector<std::string> InjectState::confirm_delivery() {
  const Clock::time_point start = runtime_.now();
  const Clock::time_point longest = start + kAcknowledgementWaitLongest;
  std::vector<std::pair<const std::string*, const Writer*>> writers;
  for (const auto& by_name : writers_) {
    for (const auto& [topic, writer] : by_name) writers.emplace_back(&topic, &writer);
  }
  std::sort(writers.begin(), writers.end(), [](const auto& a, const auto& b) { return a.second->id < b.second->id; });
  std::vector<WriterRuntime::WriterId> ids;
  for (const auto& [topic, writer] : writers) ids.push_back(writer->id);

  // Every writer's count is read at the end of each slice, so each writer's
  // progress is judged over the same whole second, however long the waits
  // for the writers before it took. The first slice ends a second before
  // kAcknowledgementWait, so that its last second tells whether to go on.
  // A writer whose count is 0 or failed is not asked again; none is read yet.
  constexpr std::uint64_t kUnread = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::optional<std::uint64_t>> counts(ids.size(), kUnread);
  Clock::time_point slice_end = start + kAcknowledgementWait - kAcknowledgementProgressSlice;
  wait_for_acknowledgements_until(ids, counts, slice_end);
  while (std::any_of(counts.begin(), counts.end(), owed) && slice_end < longest) {
    const std::vector<std::optional<std::uint64_t>> before = counts;
    slice_end = std::min(slice_end + kAcknowledgementProgressSlice, longest);
    wait_for_acknowledgements_until(ids, counts, slice_end);
    bool acknowledged = false;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      acknowledged = acknowledged || (owed(before[i]) && counts[i] && *counts[i] < *before[i]);
    }
    if (!acknowledged) break;
  }

  std::vector<std::string> problems;
  std::uint64_t unacknowledged = 0;
  for (std::size_t i = 0; i < writers.size(); ++i) {
    const auto& [topic, writer] = writers[i];
    if (writer->frames_unmatched != 0) {
      problems.push_back(std::to_string(writer->frames_unmatched) + " frames of " + *topic +
                         " written with no reader matched");
    }
    if (!counts[i]) {
      problems.push_back("writer_unacknowledged failed for " + *topic);
    } else {
      unacknowledged += *counts[i];
    }
    // Read after the wait: a reader given up while it ran no longer counts
    // as unacknowledged, and its frames are missing all the same.
    const auto given_up = runtime_.samples_given_up(writer->id);
    if (!given_up) {
      problems.push_back("writer_samples_given_up failed for " + *topic);
    } else if (*given_up != 0) {
      problems.push_back(std::to_string(*given_up) + " frames of " + *topic +
                         " given up for a subscriber that stopped acknowledging them");
    }
    // A reader that was lost and came back is named once, with what it
    // missed while away (what was given up for it included, which the count
    // above leaves out).
    for (const auto& reader : runtime_.late_readers(writer->id)) {
      if (!reader.returned) continue;
      problems.push_back(std::to_string(reader.frames_missed) + " frames of " + *topic + " went out while a reader of " +
                         hex(reader.participant) + " was away (its participant's lease ended)");
    }
  }
  if (unacknowledged != 0) {
    problems.push_back(std::to_string(unacknowledged) + " frames not acknowledged by the matched reliable readers");
  }
  return problems;
}

std::vector<std::string> InjectState::late_readers() {
  std::vector<std::pair<WriterRuntime::WriterId, const std::string*>> writers;
  for (const auto& by_name : writers_) {
    for (const auto& [topic, writer] : by_name) writers.emplace_back(writer.id, &topic);
  }
  std::sort(writers.begin(), writers.end());
  std::vector<std::string> reports;
  for (const auto& [id, topic] : writers) {
    for (const auto& reader : runtime_.late_readers(id)) {
      if (reader.returned) continue;  // a problem of confirm_delivery's
      reports.push_back(std::to_string(reader.frames_missed) + " frames of " + *topic + " went out before a reader of " +
                        hex(reader.participant) + " matched");
    }
  }
  return reports;
}

InjectState::~InjectState() {
  if (started_) runtime_.stop();
}

std::expected<void, std::string> InjectState::start(std::uint32_t domain) {
  if (!runtime_.start(domain)) return std::unexpected("dcps runtime create failed");
  started_ = true;
  runtime_.wait_for_peers(1, kPeerWait);
  return {};
}

std::expected<void, std::string> InjectState::publish(std::string_view topic, std::string_view type_name,
                                                      std::optional<std::array<std::uint8_t, 2>> encapsulation,
                                                      std::span<const std::uint8_t> payload) {
  const std::optional<std::int16_t> representation = representation_of(encapsulation);
  auto& writers = writers_[representation ? static_cast<std::size_t>(*representation / 2 + 1) : 0];
  auto cached = writers.find(topic);
  bool matched = false;
  if (cached == writers.end()) {
    auto topic_c = c_string("topic", topic);
    if (!topic_c) return std::unexpected(topic_c.error());
    auto type_c = c_string("type", type_name);
    if (!type_c) return std::unexpected(type_c.error());
    auto id = runtime_.create_writer(topic_c->c_str(), type_c->c_str(), /*reliable=*/true, representation);
    if (!id) return std::unexpected("writer_create failed for " + std::string(topic));
    matched = runtime_.wait_for_matched(*id, 1, kMatchWait);
    cached = writers.emplace(std::move(*topic_c), Writer{.id = *id}).first;
  } else {
    matched = runtime_.wait_for_matched(cached->second.id, 1, std::chrono::milliseconds(0));
  }
  Writer& writer = cached->second;
  if (!matched) ++writer.frames_unmatched;
  if (const std::int32_t status = runtime_.write(writer.id, encapsulation, payload); status != 0) {
    return std::unexpected("writer_write rc=" + std::to_string(status));
  }
  return {};
}

}  // namespace trellic_replay
