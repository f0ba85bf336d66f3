/*
 * Implements the writer runtime over the C runtime and writer functions. start creates the runtime
 * handle for a domain, and create_writer appends a writer handle whose index in writers_ becomes
 * its WriterId. Every later call looks up the handle by that index with at() and calls the
 * matching C function. Timeouts are passed as whole milliseconds, and the acknowledgement wait
 * polls the unacknowledged count every 10 ms. Negative counts from the C side are its failures and
 * become nullopt. stop drops the writers before the runtime.
 */
#include "live_writer_runtime.hpp"

#include <algorithm>
#include <iterator>

#include "trellic/trellic-c/handles.hpp"
#include "trellic/trellic-c/poll_wait.hpp"
#include "trellic/trellic-c/status_codes.hpp"

namespace trellic_replay {

namespace {

std::uint64_t millis(std::chrono::milliseconds timeout) { return static_cast<std::uint64_t>(timeout.count()); }

}  // namespace

bool LiveWriterRuntime::start(std::uint32_t domain) {
  // This replaces any earlier runtime; a null handle from the C create is the failure reported as
  // false.
  runtime_.reset(trellic_runtime_create(domain));
  return runtime_ != nullptr;
}

void LiveWriterRuntime::wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) {
  trellic_runtime_wait_for_peers(runtime_.get(), minimum, millis(timeout));
}

std::optional<WriterRuntime::WriterId> LiveWriterRuntime::create_writer(const char* topic, const char* type_name,
                                                                        bool reliable,
                                                                        std::optional<std::int16_t> representation) {
  // Given a representation, the writer is created announcing that representation; otherwise the
  // plain create is used. Reliability goes to the C call as 1 or 0.
  std::unique_ptr<trellic::TrellicWriter> writer(
      representation
          ? trellic_writer_create_with_representation(runtime_.get(), topic, type_name, reliable ? 1 : 0,
                                                      *representation)
          : trellic_writer_create(runtime_.get(), topic, type_name, reliable ? 1 : 0));
  // A writer that failed to create takes no slot, so ids stay dense.
  if (writer == nullptr) return std::nullopt;
  writers_.push_back(std::move(writer));
  // The id is the position in writers_; writers are only ever appended until stop clears them.
  return writers_.size() - 1;
}

bool LiveWriterRuntime::wait_for_matched(WriterId writer, std::int32_t minimum, std::chrono::milliseconds timeout) {
  // Only the ok status counts as matched; a timeout or any other status gives false.
  return trellic_writer_wait_for_matched(writers_.at(writer).get(), minimum, millis(timeout)) ==
         trellic::status_codes::kOk;
}

std::int32_t LiveWriterRuntime::write(WriterId writer, std::optional<std::array<std::uint8_t, 2>> encapsulation,
                                      std::span<const std::uint8_t> payload) {
  if (!encapsulation) return trellic_writer_write(writers_.at(writer).get(), payload.data(), payload.size());
  // The two encapsulation bytes form a big-endian 16-bit identifier; bytes {0x00, 0x03} give
  // 0x0003.
  const auto id = static_cast<std::uint16_t>((*encapsulation)[0] << 8 | (*encapsulation)[1]);
  return trellic_writer_write_encapsulated(writers_.at(writer).get(), id, payload.data(), payload.size());
}

std::optional<std::uint64_t> LiveWriterRuntime::wait_for_acknowledgements(WriterId writer,
                                                                          std::chrono::milliseconds timeout) {
  const trellic::TrellicWriter* handle = writers_.at(writer).get();
  std::int64_t unacknowledged = 0;
  // Polls every 10 ms until the count reaches zero or goes negative, or until the timeout passes.
  // The last count read is kept, so on a timeout the result is the number of frames still
  // unacknowledged.
  trellic::poll_wait::poll_until(
      [&] {
        unacknowledged = trellic_writer_unacknowledged(handle);
        return unacknowledged <= 0;
      },
      millis(timeout), std::chrono::milliseconds(10));
  // A negative count is the interface's failure: nothing is known then.
  if (unacknowledged < 0) return std::nullopt;
  return static_cast<std::uint64_t>(unacknowledged);
}

std::optional<std::uint64_t> LiveWriterRuntime::samples_given_up(WriterId writer) {
  const std::int64_t given_up = trellic_writer_samples_given_up(writers_.at(writer).get());
  if (given_up < 0) return std::nullopt;
  return static_cast<std::uint64_t>(given_up);
}

std::vector<WriterRuntime::LateReader> LiveWriterRuntime::late_readers(WriterId writer) {
  const trellic::TrellicWriter* handle = writers_.at(writer).get();
  // Readers may match between the two calls: asked again until all fit.
  std::vector<TrellicLateReader> found;
  // The first call passes no buffer and only asks how many entries there are.
  std::int64_t count = trellic_writer_late_readers(handle, nullptr, 0);
  // If more readers matched since the last call, the buffer grows to the new count and is filled
  // again. With 2 readers and a third matching in between, the fill returns 3, so the buffer is
  // resized to 3 and asked once more; a count of zero or less stops the loop.
  while (count > 0 && static_cast<std::uint64_t>(count) > found.size()) {
    found.resize(static_cast<std::size_t>(count));
    count = trellic_writer_late_readers(handle, found.data(), found.size());
  }
  std::vector<LateReader> late;
  // Only the entries the last call reported are converted, so a negative count gives an empty
  // list.
  for (std::size_t i = 0; count > 0 && i < static_cast<std::size_t>(count); ++i) {
    LateReader reader{.frames_missed = found[i].samples_missed, .returned = found[i].returned != 0};
    // Copies the reader participant's identifier bytes into the fixed-size field.
    std::copy(std::begin(found[i].participant), std::end(found[i].participant), reader.participant.begin());
    late.push_back(reader);
  }
  return late;
}

void LiveWriterRuntime::stop() {
  // Each writer handle holds a share of the runtime, so the runtime handle,
  // released last, takes the participant down with it.
  writers_.clear();
  runtime_.reset();
}

}  // namespace trellic_replay
