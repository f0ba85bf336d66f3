#include "tools/replay/src/live_writer_runtime.hpp"

#include "crates/trellic-c/src/handles.hpp"

namespace trellic_replay {

namespace {

std::uint64_t millis(std::chrono::milliseconds timeout) { return static_cast<std::uint64_t>(timeout.count()); }

}  // namespace

bool LiveWriterRuntime::start(std::uint32_t domain) {
  runtime_.reset(trellic_runtime_create(domain));
  return runtime_ != nullptr;
}

void LiveWriterRuntime::wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) {
  trellic_runtime_wait_for_peers(runtime_.get(), minimum, millis(timeout));
}

std::optional<WriterRuntime::WriterId> LiveWriterRuntime::create_writer(const char* topic, const char* type_name,
                                                                        bool reliable) {
  std::unique_ptr<trellic::TrellicWriter> writer(
      trellic_writer_create(runtime_.get(), topic, type_name, reliable ? 1 : 0));
  if (writer == nullptr) return std::nullopt;
  writers_.push_back(std::move(writer));
  return writers_.size() - 1;
}

void LiveWriterRuntime::wait_for_matched(WriterId writer, std::int32_t minimum, std::chrono::milliseconds timeout) {
  trellic_writer_wait_for_matched(writers_.at(writer).get(), minimum, millis(timeout));
}

std::int32_t LiveWriterRuntime::write(WriterId writer, std::span<const std::uint8_t> payload) {
  return trellic_writer_write(writers_.at(writer).get(), payload.data(), payload.size());
}

void LiveWriterRuntime::stop() {
  // Each writer handle holds a share of the runtime, so the runtime handle,
  // released last, takes the participant down with it.
  writers_.clear();
  runtime_.reset();
}

}  // namespace trellic_replay
