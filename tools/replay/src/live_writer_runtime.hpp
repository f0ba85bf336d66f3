#pragma once

// Re-injection's participant on the C-callable runtime and writer functions.

#include <memory>
#include <vector>

#include "trellic/trellic-c/handles.hpp"
#include "writer_runtime.hpp"

namespace trellic_replay {

class LiveWriterRuntime final : public WriterRuntime {
 public:
  LiveWriterRuntime() = default;
  LiveWriterRuntime(const LiveWriterRuntime&) = delete;
  LiveWriterRuntime& operator=(const LiveWriterRuntime&) = delete;
  ~LiveWriterRuntime() override { stop(); }

  Clock::time_point now() const override { return Clock::now(); }
  bool start(std::uint32_t domain) override;
  void wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) override;
  std::optional<WriterId> create_writer(const char* topic, const char* type_name, bool reliable,
                                        std::optional<std::int16_t> representation) override;
  bool wait_for_matched(WriterId writer, std::int32_t minimum, std::chrono::milliseconds timeout) override;
  std::int32_t write(WriterId writer, std::optional<std::array<std::uint8_t, 2>> encapsulation,
                     std::span<const std::uint8_t> payload) override;
  std::optional<std::uint64_t> wait_for_acknowledgements(WriterId writer, std::chrono::milliseconds timeout) override;
  std::optional<std::uint64_t> samples_given_up(WriterId writer) override;
  std::vector<LateReader> late_readers(WriterId writer) override;
  void stop() override;

 private:
  // The program owns the handles and releases them itself: no C function
  // releases a writer handle, and runtime destruction is the bridge's.
  std::unique_ptr<trellic::TrellicRuntime> runtime_;
  std::vector<std::unique_ptr<trellic::TrellicWriter>> writers_;
};

}  // namespace trellic_replay
