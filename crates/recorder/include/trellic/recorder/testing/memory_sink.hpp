#pragma once

// A sink over bytes that the test keeps a handle on, and can make refuse or
// throw on its next writes, or watch (and slow down) each write.

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "trellic/recorder/sink.hpp"

namespace trellic_recorder::test_support {

struct MemorySinkState {
  std::vector<std::uint8_t> bytes;
  int refusals_left = 0;  // the next this many appends fail with "disk on fire"
  bool throw_next = false;
  bool close_fails = false;  // close() fails with "stale file handle"
  // Called with the bytes of each append that succeeds, before they are
  // kept: a slow disk, for a test whose clock it advances.
  std::function<void(std::span<const std::uint8_t>)> on_append;
};

class MemorySink final : public sink::ByteSink {
 public:
  explicit MemorySink(std::shared_ptr<MemorySinkState> state) : state_(std::move(state)) {}

  std::expected<void, sink::SinkError> append(std::span<const std::uint8_t> bytes) override {
    if (state_->throw_next) {
      state_->throw_next = false;
      throw std::runtime_error("sink exploded");
    }
    if (state_->refusals_left > 0) {
      --state_->refusals_left;
      return std::unexpected(sink::SinkError{"disk on fire"});
    }
    if (state_->on_append) state_->on_append(bytes);
    state_->bytes.insert(state_->bytes.end(), bytes.begin(), bytes.end());
    return {};
  }

  std::expected<void, sink::SinkError> close() override {
    if (state_->close_fails) return std::unexpected(sink::SinkError{"stale file handle"});
    return {};
  }

 private:
  std::shared_ptr<MemorySinkState> state_;
};

inline std::unique_ptr<sink::ByteSink> memory_sink(const std::shared_ptr<MemorySinkState>& state) {
  return std::make_unique<MemorySink>(state);
}

}  // namespace trellic_recorder::test_support
