#pragma once

// The bridge's participant on the C-callable runtime and reader functions.

#include <vector>

#include "trellic/trellic-c/handles.hpp"
#include "reader_runtime.hpp"

namespace trellic_recorder_bridge {

class LiveReaderRuntime final : public ReaderRuntime {
 public:
  LiveReaderRuntime() = default;
  LiveReaderRuntime(const LiveReaderRuntime&) = delete;
  LiveReaderRuntime& operator=(const LiveReaderRuntime&) = delete;
  ~LiveReaderRuntime() override { stop(); }

  bool start(std::uint32_t domain) override;
  void wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) override;
  bool add_reader(const std::string& topic, const std::string& type_name) override;
  std::optional<Sample> take(std::size_t reader) override;
  // What the readers of this process lost, as the runtime counts it.
  std::uint64_t samples_lost() const override;
  std::uint64_t submessages_refused() const override;
  std::uint64_t submessages_refused_then_followed() const override;
  trellic_rtps::metrics::RefusalCounts refusals() const override;
  trellic_rtps::refused_samples::Outstanding refused_samples() const override;
  void stop_intake() override;
  void stop() override;

 private:
  trellic::TrellicRuntime* runtime_ = nullptr;
  std::vector<trellic::TrellicReader*> readers_;
  std::uint64_t losses_before_ = 0;  // counted before start, by nobody's readers
  std::uint64_t refused_before_ = 0;
  std::uint64_t followed_before_ = 0;
  trellic_rtps::metrics::RefusalCounts refusals_before_{};
};

}  // namespace trellic_recorder_bridge
