#include "crates/trellic-c/src/handles.hpp"

#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "crates/trellic-c/src/endpoint_config.hpp"
#include "crates/trellic-c/src/status_codes.hpp"

namespace {

using trellic_dcps::runtime::UserSample;

// Where the pointer of an empty sample points: never null, so that an empty
// sample is told apart from no sample, and never to be freed.
std::uint8_t empty_payload[1];

// The oldest data sample, skipping lifecycle notices; none when the channel
// is empty; Poisoned when the handle's lock is.
std::expected<std::optional<UserSample::Data>, trellic_foundation::sync::Poisoned> next_data_sample(
    trellic::TrellicReader& reader) {
  auto samples = reader.samples.lock();
  if (!samples) return std::unexpected(samples.error());
  while (auto item = (*samples)->try_recv()) {
    if (auto* sample = std::get_if<UserSample::Data>(&item->value)) return std::move(*sample);
  }
  return std::nullopt;
}

void write_nothing(std::uint8_t** data, std::uint64_t* length) {
  *data = nullptr;
  *length = 0;
}

}  // namespace

extern "C" {

trellic::TrellicReader* trellic_reader_create(const trellic::TrellicRuntime* runtime, const char* topic_name,
                                              const char* type_name, std::int32_t reliable) {
  if (runtime == nullptr || topic_name == nullptr || type_name == nullptr) return nullptr;
  try {
    // Every other field keeps its default: infinite deadline and lease,
    // shared ownership, automatic liveliness, volatile, type consistency
    // 1 1 0 0 0 1, no type named, the runtime's representations.
    auto config =
        trellic::endpoint_config::from_c<trellic_dcps::runtime::UserReaderConfig>(topic_name, type_name, reliable);
    if (!config) return nullptr;
    // The handle names the first member of the reader's family (see
    // endpoint_families.hpp); every member sends into its channel.
    auto registered = runtime->runtime->register_reader_family(std::move(*config),
                                                               reliable == TRELLIC_RELIABLE_AND_BEST_EFFORT);
    if (!registered) return nullptr;
    return new trellic::TrellicReader{runtime->runtime, trellic_foundation::sync::Mutex(std::move(registered->second)),
                                      registered->first};
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"

namespace {

// trellic_reader_take, and the sample's encapsulation identifier when
// encapsulation_id is not null.
std::int32_t take_sample(trellic::TrellicReader* reader, std::uint8_t** data, std::uint64_t* length,
                         std::uint16_t* encapsulation_id) {
  try {
    auto taken = next_data_sample(*reader);
    if (!taken) {
      write_nothing(data, length);
      return trellic::status_codes::kPoisoned;
    }
    if (!*taken) {
      write_nothing(data, length);
      return trellic::status_codes::kOk;
    }
    const std::vector<std::uint8_t>& payload = (*taken)->payload;
    if (encapsulation_id != nullptr) {
      *encapsulation_id = static_cast<std::uint16_t>((*taken)->encapsulation[0] << 8 | (*taken)->encapsulation[1]);
    }
    if (payload.empty()) {
      *data = empty_payload;
      *length = 0;
      return trellic::status_codes::kOk;
    }
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(payload.size()));
    if (buffer == nullptr) {
      write_nothing(data, length);
      return trellic::status_codes::kFailed;
    }
    std::memcpy(buffer, payload.data(), payload.size());
    *data = buffer;
    *length = payload.size();
    return trellic::status_codes::kOk;
  } catch (...) {
    // Nothing may unwind into the C caller, and a failure here is no reason
    // to end the caller's process.
    write_nothing(data, length);
    return trellic::status_codes::kFailed;
  }
}

}  // namespace

extern "C" {

std::int32_t trellic_reader_take(trellic::TrellicReader* reader, std::uint8_t** data, std::uint64_t* length) {
  if (reader == nullptr || data == nullptr || length == nullptr) return trellic::status_codes::kBadArgument;
  return take_sample(reader, data, length, nullptr);
}

std::int32_t trellic_reader_take_encapsulated(trellic::TrellicReader* reader, std::uint8_t** data,
                                              std::uint64_t* length, std::uint16_t* encapsulation_id) {
  if (reader == nullptr || data == nullptr || length == nullptr || encapsulation_id == nullptr) {
    return trellic::status_codes::kBadArgument;
  }
  return take_sample(reader, data, length, encapsulation_id);
}

void trellic_reader_destroy(trellic::TrellicReader* reader) {
  if (reader == nullptr) return;
  (void)reader->runtime->set_user_reader_listener(reader->entity_id, {});
  // The runtime's share first: it may be the last one, and then the
  // participant stops before the channel's receiving end goes.
  reader->runtime.reset();
  delete reader;
}

void trellic_runtime_destroy(trellic::TrellicRuntime* runtime) { delete runtime; }
}
