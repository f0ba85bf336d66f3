#include "tools/recorder-bridge/src/live_reader_runtime.hpp"

#include <cstdlib>
#include <memory>

#include "crates/trellic-c/src/handles.hpp"

namespace trellic_recorder_bridge {

bool LiveReaderRuntime::start(std::uint32_t domain) {
  runtime_ = trellic_runtime_create(domain);
  return runtime_ != nullptr;
}

void LiveReaderRuntime::wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) {
  trellic_runtime_wait_for_peers(runtime_, minimum, static_cast<std::uint64_t>(timeout.count()));
}

bool LiveReaderRuntime::add_reader(const std::string& topic, const std::string& type_name) {
  trellic::TrellicReader* reader = trellic_reader_create(runtime_, topic.c_str(), type_name.c_str(), 1);
  if (reader == nullptr) return false;
  readers_.push_back(reader);
  return true;
}

std::optional<std::vector<std::uint8_t>> LiveReaderRuntime::take(std::size_t reader) {
  std::uint8_t* data = nullptr;
  std::uint64_t length = 0;
  const std::int32_t status = trellic_reader_take(readers_.at(reader), &data, &length);
  if (status != 0 || data == nullptr) return std::nullopt;
  // An empty sample comes as a non-null pointer to nothing, which is not ours
  // to release; it is recorded as a frame with an empty payload.
  if (length == 0) return std::vector<std::uint8_t>{};
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(data, &std::free);
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + length);
}

void LiveReaderRuntime::stop() {
  for (trellic::TrellicReader* reader : readers_) trellic_reader_destroy(reader);
  readers_.clear();
  trellic_runtime_destroy(runtime_);
  runtime_ = nullptr;
}

}  // namespace trellic_recorder_bridge
