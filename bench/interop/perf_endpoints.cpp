#include "bench/interop/perf_endpoints.hpp"

#include <cstdlib>

#include "crates/foundation/src/endian.hpp"
#include "crates/foundation/src/spinning_mutex.hpp"
#include "crates/trellic-c/src/handles.hpp"

namespace trellic_bench {

namespace {

constexpr const char* kTypeName = "BenchSample";

}  // namespace

std::vector<std::uint8_t> make_sample(std::uint64_t seq, std::size_t size) {
  std::vector<std::uint8_t> sample;
  sample.reserve(std::max(size, kHeaderBytes));
  trellic_foundation::endian::append_le<std::uint64_t>(sample, seq);
  sample.resize(std::max(size, kHeaderBytes), 0x5A);
  return sample;
}

std::optional<std::uint64_t> sequence_of(std::span<const std::uint8_t> sample) {
  if (sample.size() < kHeaderBytes) return std::nullopt;
  return trellic_foundation::endian::load<std::uint64_t>(sample.data(), true);
}

Participant::Participant() : runtime_(trellic_runtime_create(0)) {}

Participant::~Participant() {
  for (auto* writer : writers_) delete writer;
  for (auto* reader : readers_) trellic_reader_destroy(reader);
  trellic_runtime_destroy(runtime_);
}

trellic::TrellicWriter* Participant::writer(const char* topic) {
  auto* writer = trellic_writer_create(runtime_, topic, kTypeName, 1);
  if (writer != nullptr) writers_.push_back(writer);
  return writer;
}

trellic::TrellicReader* Participant::reader(const char* topic) {
  auto* reader = trellic_reader_create(runtime_, topic, kTypeName, 1);
  if (reader != nullptr) readers_.push_back(reader);
  return reader;
}

std::optional<std::vector<std::uint8_t>> take_until(trellic::TrellicReader* reader, Clock::time_point deadline) {
  do {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    if (trellic_reader_take(reader, &data, &length) != 0) return std::nullopt;
    if (data != nullptr) {
      std::vector<std::uint8_t> sample(data, data + length);
      if (length > 0) std::free(data);
      return sample;
    }
    // Pauses between looks leave the channel's lock, and the processor core
    // this thread may share, to the receive thread that fills the channel.
    for (int i = 0; i < 32; ++i) trellic_foundation::sync::relax_cpu();
  } while (Clock::now() < deadline);
  return std::nullopt;
}

bool write(trellic::TrellicWriter* writer, std::span<const std::uint8_t> sample) {
  return trellic_writer_write(writer, sample.data(), sample.size()) == 0;
}

}  // namespace trellic_bench
