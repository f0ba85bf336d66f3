#include "trellic/trellic-c/handles.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "trellic/dcps/slots/sample_framing.hpp"
#include "trellic/rtps/discovery_data/data_representation.hpp"
#include "endpoint_config.hpp"
#include "trellic/trellic-c/poll_wait.hpp"

namespace {

using trellic_dcps::runtime::EncapsulationId;

// A best-effort reader never answers the writer: its participant's
// acknowledgement of the writer's announcement shows that the announcement
// arrived, but a peer may match the writer on another thread a moment after
// acknowledging it and drop what comes before. Once every matched reader
// knows the writer by that sign, a match wait with best-effort readers among
// them goes on this long more (within its time-out).
constexpr std::chrono::milliseconds kBestEffortMatchSettle{200};

// Registers the writer's family (see endpoint_families.hpp): the handle names
// its first member, and writes go to every member.
trellic::TrellicWriter* create_writer(const trellic::TrellicRuntime* runtime, const char* topic_name,
                                      const char* type_name, std::int32_t reliable,
                                      std::optional<std::int16_t> representation) {
  if (runtime == nullptr || topic_name == nullptr || type_name == nullptr) return nullptr;
  try {
    // Every other field keeps its default: infinite durations, shared
    // ownership, automatic liveliness, volatile, no type named, the
    // runtime's representations unless one is given.
    auto config =
        trellic::endpoint_config::from_c<trellic_dcps::runtime::UserWriterConfig>(topic_name, type_name, reliable);
    if (!config) return nullptr;
    if (representation) config->data_representations = std::vector<std::int16_t>{*representation};
    auto id = runtime->runtime->register_writer_family(std::move(*config));
    if (!id) return nullptr;
    return new trellic::TrellicWriter{runtime->runtime, *id};
  } catch (...) {
    return nullptr;
  }
}

std::int32_t write_sample(const trellic::TrellicWriter* writer, EncapsulationId encapsulation,
                          const std::uint8_t* data, std::size_t length) {
  if (writer == nullptr || (data == nullptr && length != 0)) return trellic::status_codes::kBadArgument;
  try {
    const std::span<const std::uint8_t> payload =
        data == nullptr ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(data, length);
    if (!writer->runtime->write_family_sample(writer->entity_id, payload, encapsulation)) {
      return trellic::status_codes::kFailed;
    }
    return trellic::status_codes::kOk;
  } catch (...) {
    return trellic::status_codes::kFailed;
  }
}

// One of the runtime's counts over the writer's family, as the interface's
// signed result.
std::int64_t writer_count(const trellic::TrellicWriter* writer,
                          std::uint64_t (trellic_dcps::runtime::DcpsRuntime::*count_of)(
                              const trellic_dcps::runtime::EntityId&) const) {
  if (writer == nullptr) return trellic::status_codes::kBadArgument;
  try {
    const std::uint64_t count = ((*writer->runtime).*count_of)(writer->entity_id);
    return static_cast<std::int64_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
  } catch (...) {
    return trellic::status_codes::kFailed;
  }
}

}  // namespace

extern "C" {

trellic::TrellicWriter* trellic_writer_create(const trellic::TrellicRuntime* runtime, const char* topic_name,
                                              const char* type_name, std::int32_t reliable) {
  return create_writer(runtime, topic_name, type_name, reliable, std::nullopt);
}

trellic::TrellicWriter* trellic_writer_create_with_representation(const trellic::TrellicRuntime* runtime,
                                                                  const char* topic_name, const char* type_name,
                                                                  std::int32_t reliable, std::int16_t representation) {
  namespace representations = trellic_rtps::publication_data::data_representation;
  if (representation != representations::XCDR1 && representation != representations::XCDR2) return nullptr;
  return create_writer(runtime, topic_name, type_name, reliable, representation);
}

std::int32_t trellic_writer_write(const trellic::TrellicWriter* writer, const std::uint8_t* data, std::size_t length) {
  return write_sample(writer, trellic_dcps::runtime::kUserEncapsulationId, data, length);
}

std::int32_t trellic_writer_write_encapsulated(const trellic::TrellicWriter* writer, std::uint16_t encapsulation_id,
                                               const std::uint8_t* data, std::size_t length) {
  const EncapsulationId encapsulation{static_cast<std::uint8_t>(encapsulation_id >> 8),
                                      static_cast<std::uint8_t>(encapsulation_id & 0xFF)};
  return write_sample(writer, encapsulation, data, length);
}

std::int32_t trellic_writer_wait_for_matched(const trellic::TrellicWriter* writer, std::int32_t min_matched,
                                             std::uint64_t timeout_ms) {
  if (writer == nullptr) return trellic::status_codes::kBadArgument;
  try {
    // Woken by each acknowledgement and match, so it returns as soon as the
    // readers can take what is written; the periodic look is a safety net.
    // Every matched reader is waited for, not only the first min_matched: a
    // reader that learns of the writer after its first write starts after
    // it, and a volatile reader of another stack then never asks for it.
    // So is every participant first heard from lately while it was not
    // known (some stacks talk before their announcement arrives), until it
    // is known and its readers are matched: it may have readers of the topic.
    const auto& runtime = *writer->runtime;
    std::uint64_t seen = 0;
    std::uint64_t knowing = 0;
    // Since when every matched reader has known the writer, while some are
    // best effort.
    std::optional<std::chrono::steady_clock::time_point> best_effort_known_since;
    auto every_matched_reader_knows = [&] {
      seen = runtime.match_events();
      knowing = runtime.family_acknowledged_count(writer->entity_id);
      if (min_matched > trellic::poll_wait::count_as_i32(knowing) ||
          knowing < runtime.family_matched_count(writer->entity_id) || runtime.participants_pending()) {
        best_effort_known_since.reset();
        return false;
      }
      if (runtime.family_best_effort_matched_count(writer->entity_id) == 0) return true;
      const auto now = std::chrono::steady_clock::now();
      if (!best_effort_known_since) best_effort_known_since = now;
      return now - *best_effort_known_since >= kBestEffortMatchSettle;
    };
    auto wait = [&](std::chrono::nanoseconds longest) {
      runtime.wait_for_match_events(seen, std::min<std::chrono::nanoseconds>(longest, std::chrono::milliseconds(10)));
    };
    const std::int32_t status = trellic::poll_wait::wait_until(every_matched_reader_knows, timeout_ms, wait);
    // A matched reader that stays silent does not fail a wait that enough
    // readers answered: it only used up the time.
    if (status == trellic::status_codes::kTimedOut && min_matched <= trellic::poll_wait::count_as_i32(knowing)) {
      return trellic::status_codes::kOk;
    }
    return status;
  } catch (...) {
    return trellic::status_codes::kFailed;
  }
}

std::int64_t trellic_writer_unacknowledged(const trellic::TrellicWriter* writer) {
  return writer_count(writer, &trellic_dcps::runtime::DcpsRuntime::family_unacknowledged_count);
}

std::int64_t trellic_writer_samples_given_up(const trellic::TrellicWriter* writer) {
  return writer_count(writer, &trellic_dcps::runtime::DcpsRuntime::family_samples_given_up);
}

std::int64_t trellic_writer_late_readers(const trellic::TrellicWriter* writer, TrellicLateReader* readers,
                                        std::size_t capacity) {
  if (writer == nullptr || (readers == nullptr && capacity != 0)) return trellic::status_codes::kBadArgument;
  try {
    const auto late = writer->runtime->family_late_readers(writer->entity_id);
    for (std::size_t i = 0; i < std::min(capacity, late.size()); ++i) {
      std::copy(late[i].reader.prefix.bytes.begin(), late[i].reader.prefix.bytes.end(), readers[i].participant);
      readers[i].returned = late[i].returned ? 1 : 0;
      readers[i].samples_missed = late[i].written_before_match;
    }
    return static_cast<std::int64_t>(late.size());
  } catch (...) {
    return trellic::status_codes::kFailed;
  }
}

void trellic_writer_destroy(trellic::TrellicWriter* writer) {
  if (writer == nullptr) return;
  // Peers learn at once that the writer left.
  try {
    (void)writer->runtime->destroy_writer_family(writer->entity_id);
  } catch (...) {
  }
  delete writer;
}
}
