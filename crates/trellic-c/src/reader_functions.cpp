#include "trellic/trellic-c/handles.hpp"

#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "endpoint_config.hpp"
#include "trellic/trellic-c/status_codes.hpp"

namespace {

using trellic_dcps::runtime::UserSample;

// Where the pointer of an empty sample points: never null, so that an empty
// sample is told apart from no sample, and never to be freed.
std::uint8_t empty_payload[1];

// What a take found: Poisoned when the handle's lock is, else the outcome.
struct Taken {
  std::int32_t status = trellic::status_codes::kOk;
  std::uint8_t* data = nullptr;
  std::uint64_t length = 0;
  std::uint16_t encapsulation_id = 0;  // of the sample taken, if any
  bool resume_due = false;
};

// What one take moves out of the channel at most: a batch stays small
// beside the channel's own bounds.
constexpr std::size_t kTakeBatchSamples = 64;
constexpr std::size_t kTakeBatchBytes = 1048576;

// Under the handle's lock: the oldest data sample (lifecycle notices are
// skipped) copied into a buffer from malloc, which the caller frees; the
// sample itself goes back to the channel with the next batch, so its buffer
// is reused by the receive thread instead of being freed here.
std::expected<Taken, trellic_foundation::sync::Poisoned> take_data_sample(trellic::TrellicReader& reader) {
  auto samples = reader.samples.lock();
  if (!samples) return std::unexpected(samples.error());
  trellic::ReaderTakes& takes = **samples;
  Taken taken;
  while (true) {
    if (takes.next == takes.batch.size()) {
      takes.batch.clear();
      takes.next = 0;
      taken.resume_due =
          takes.receiver.try_recv_batch(takes.batch, kTakeBatchSamples, kTakeBatchBytes, takes.spent) ||
          taken.resume_due;
      if (takes.batch.empty()) return taken;
    }
    UserSample& item = takes.batch[takes.next++];
    auto* sample = std::get_if<UserSample::Data>(&item.value);
    if (sample == nullptr) continue;
    const std::vector<std::uint8_t>& payload = sample->payload;
    taken.encapsulation_id = static_cast<std::uint16_t>(sample->encapsulation[0] << 8 | sample->encapsulation[1]);
    if (payload.empty()) {
      taken.data = empty_payload;
    } else if (auto* buffer = static_cast<std::uint8_t*>(std::malloc(payload.size()))) {
      std::memcpy(buffer, payload.data(), payload.size());
      taken.data = buffer;
      taken.length = payload.size();
    } else {
      taken.status = trellic::status_codes::kFailed;
    }
    const std::size_t held = payload.capacity();
    takes.spent.emplace_back(std::move(item), held);
    return taken;
  }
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
    return new trellic::TrellicReader{
        runtime->runtime,
        trellic_foundation::sync::Mutex<trellic::ReaderTakes>(std::in_place, std::move(registered->second)),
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
    auto taken = take_data_sample(*reader);
    // Nothing in the channel: where takes share the user socket, what it
    // holds may be this reader's next sample. A closed reader takes nothing
    // more in, and has no runtime to ask.
    if (taken && taken->data == nullptr && taken->status == trellic::status_codes::kOk && reader->runtime &&
        reader->runtime->receive_queued_user_traffic()) {
      const bool resume_due = taken->resume_due;
      taken = take_data_sample(*reader);
      if (taken) taken->resume_due = taken->resume_due || resume_due;
    }
    if (!taken) {
      write_nothing(data, length);
      return trellic::status_codes::kPoisoned;
    }
    // The reader stopped accepting while its channel was full: now that
    // there is room again, its writers are asked for what it dropped. Every
    // member of the reader's family sends into the one channel.
    if (taken->resume_due && reader->runtime) {
      for (const auto& member : reader->runtime->reader_family_members(reader->entity_id)) {
        reader->runtime->resume_user_reader(member);
      }
    }
    if (encapsulation_id != nullptr && taken->data != nullptr) *encapsulation_id = taken->encapsulation_id;
    *data = taken->data;
    *length = taken->length;
    return taken->status;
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

void trellic_reader_close(trellic::TrellicReader* reader) {
  if (reader == nullptr || !reader->runtime) return;
  (void)reader->runtime->set_user_reader_listener(reader->entity_id, {});
  // Peers learn at once that the reader left. Its members' slots go, and with
  // them everything that sends into the channel, once a delivery under way
  // has handed its samples over (the participant's stop waits for that).
  try {
    (void)reader->runtime->destroy_reader_family(reader->entity_id);
  } catch (...) {
  }
  // It may be the last share: the participant then stops here, while the
  // channel's receiving end stays with the handle.
  reader->runtime.reset();
}

void trellic_reader_destroy(trellic::TrellicReader* reader) {
  if (reader == nullptr) return;
  // The runtime's share first: it may be the last one, and then the
  // participant stops before the channel's receiving end goes.
  trellic_reader_close(reader);
  delete reader;
}

void trellic_runtime_destroy(trellic::TrellicRuntime* runtime) { delete runtime; }
}
