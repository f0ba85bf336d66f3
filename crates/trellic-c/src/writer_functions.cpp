#include "crates/trellic-c/src/handles.hpp"

#include <chrono>
#include <span>

#include "crates/trellic-c/src/endpoint_config.hpp"
#include "crates/trellic-c/src/poll_wait.hpp"

extern "C" {

trellic::TrellicWriter* trellic_writer_create(const trellic::TrellicRuntime* runtime, const char* topic_name,
                                              const char* type_name, std::int32_t reliable) {
  if (runtime == nullptr || topic_name == nullptr || type_name == nullptr) return nullptr;
  try {
    // Every other field keeps its default: infinite durations, shared
    // ownership, automatic liveliness, volatile, no type named, the
    // runtime's representations.
    auto config =
        trellic::endpoint_config::from_c<trellic_dcps::runtime::UserWriterConfig>(topic_name, type_name, reliable);
    if (!config) return nullptr;
    auto id = runtime->runtime->register_user_writer(std::move(*config));
    if (!id) return nullptr;
    return new trellic::TrellicWriter{runtime->runtime, *id};
  } catch (...) {
    return nullptr;
  }
}

std::int32_t trellic_writer_write(const trellic::TrellicWriter* writer, const std::uint8_t* data, std::size_t length) {
  if (writer == nullptr || (data == nullptr && length != 0)) return trellic::status_codes::kBadArgument;
  try {
    const std::span<const std::uint8_t> payload =
        data == nullptr ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(data, length);
    if (!writer->runtime->write_user_sample(writer->entity_id, payload)) return trellic::status_codes::kFailed;
    return trellic::status_codes::kOk;
  } catch (...) {
    return trellic::status_codes::kFailed;
  }
}

std::int32_t trellic_writer_wait_for_matched(const trellic::TrellicWriter* writer, std::int32_t min_matched,
                                             std::uint64_t timeout_ms) {
  if (writer == nullptr) return trellic::status_codes::kBadArgument;
  try {
    auto enough = [&] {
      return min_matched <=
             trellic::poll_wait::count_as_i32(writer->runtime->user_writer_matched_count(writer->entity_id));
    };
    return trellic::poll_wait::poll_until(enough, timeout_ms, std::chrono::milliseconds(10));
  } catch (...) {
    return trellic::status_codes::kFailed;
  }
}

void trellic_writer_destroy(trellic::TrellicWriter* writer) {
  if (writer == nullptr) return;
  // Peers learn at once that the writer left.
  try {
    (void)writer->runtime->destroy_user_writer(writer->entity_id);
  } catch (...) {
  }
  delete writer;
}
}
