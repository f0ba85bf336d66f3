/*
 * Drives the participant through the C-callable runtime and reader functions. start snapshots the
 * process-wide receive metrics, so each counter later reports only what happened since, then
 * creates the runtime. add_reader appends readers whose position is the index take() expects. take
 * copies each sample into owned storage and frees the runtime's buffer. stop_intake closes the
 * readers and destroys the runtime but keeps the reader handles, so their queues can still be
 * drained. stop destroys the readers and the runtime, and the destructor runs it too.
 */
#include "live_reader_runtime.hpp"

#include <cstdlib>
#include <memory>

#include "trellic/trellic-c/handles.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/refused_samples.hpp"

namespace trellic_recorder_bridge {

// The metrics keep counting for the whole process, so their values now are the baseline that the
// counters below subtract.
bool LiveReaderRuntime::start(std::uint32_t domain) {
  losses_before_ = trellic_rtps::metrics::reader_losses();
  refused_before_ = trellic_rtps::metrics::submessages_refused();
  followed_before_ = trellic_rtps::metrics::submessages_refused_then_followed();
  refusals_before_ = trellic_rtps::metrics::refusals();
  trellic_rtps::refused_samples::forget_all();
  runtime_ = trellic_runtime_create(domain);
  return runtime_ != nullptr;
}

void LiveReaderRuntime::wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) {
  trellic_runtime_wait_for_peers(runtime_, minimum, static_cast<std::uint64_t>(timeout.count()));
}

bool LiveReaderRuntime::add_reader(const std::string& topic, const std::string& type_name) {
  trellic::TrellicReader* reader =
      trellic_reader_create(runtime_, topic.c_str(), type_name.c_str(), TRELLIC_RELIABLE_AND_BEST_EFFORT);
  if (reader == nullptr) return false;
  readers_.push_back(reader);
  return true;
}

std::optional<ReaderRuntime::Sample> LiveReaderRuntime::take(std::size_t reader) {
  std::uint8_t* data = nullptr;
  std::uint64_t length = 0;
  std::uint16_t encapsulation_id = 0;
  // at() throws std::out_of_range for an index past the readers added, rather than passing a stray
  // handle to the runtime.
  const std::int32_t status = trellic_reader_take_encapsulated(readers_.at(reader), &data, &length, &encapsulation_id);
  if (status != 0 || data == nullptr) return std::nullopt;
  Sample sample;
  // The 16-bit identifier is split high byte first: 0x0001 becomes {0x00, 0x01}.
  sample.encapsulation = {static_cast<std::uint8_t>(encapsulation_id >> 8),
                          static_cast<std::uint8_t>(encapsulation_id & 0xFF)};
  // An empty sample comes as a non-null pointer to nothing, which is not ours
  // to release; it is recorded as a frame with an empty payload.
  if (length == 0) return sample;
  // The unique_ptr frees the malloc'ed buffer with std::free on every return, including when the
  // copy into the payload throws.
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(data, &std::free);
  sample.payload.assign(buffer.get(), buffer.get() + length);
  return sample;
}

// Unsigned subtraction is modular, so it still gives the count since start if the global counter
// wrapped in between.
std::uint64_t LiveReaderRuntime::samples_lost() const {
  return trellic_rtps::metrics::reader_losses() - losses_before_;
}

std::uint64_t LiveReaderRuntime::submessages_refused() const {
  return trellic_rtps::metrics::submessages_refused() - refused_before_;
}

std::uint64_t LiveReaderRuntime::submessages_refused_then_followed() const {
  return trellic_rtps::metrics::submessages_refused_then_followed() - followed_before_;
}

trellic_rtps::metrics::RefusalCounts LiveReaderRuntime::refusals() const {
  auto counts = trellic_rtps::metrics::refusals();
  // Each cause is subtracted at its own index: 12 refusals of a cause now and 5 at start report 7.
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] -= refusals_before_[i];
  return counts;
}

// Unlike the counters above, this is not measured from the start snapshot; it reports what is
// outstanding now.
trellic_rtps::refused_samples::Outstanding LiveReaderRuntime::refused_samples() const {
  return trellic_rtps::refused_samples::outstanding();
}

// The readers are closed but not destroyed, so take() still finds what they hold. runtime_ is set
// to null so that the later stop() does not destroy the same runtime a second time.
void LiveReaderRuntime::stop_intake() {
  for (trellic::TrellicReader* reader : readers_) trellic_reader_close(reader);
  // The last share: the participant stops, its threads joined, so nothing
  // sends into the readers' channels any more.
  trellic_runtime_destroy(runtime_);
  runtime_ = nullptr;
}

// This also runs from the destructor, so it may run twice. Clearing readers_ and nulling runtime_
// keep the second run from destroying a handle again.
void LiveReaderRuntime::stop() {
  for (trellic::TrellicReader* reader : readers_) trellic_reader_destroy(reader);
  readers_.clear();
  trellic_runtime_destroy(runtime_);
  runtime_ = nullptr;
}

}  // namespace trellic_recorder_bridge
