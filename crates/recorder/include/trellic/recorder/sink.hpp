#pragma once

// Where a record writer puts its bytes. A sink takes one whole record per call
// and either keeps all of it or none of it, so a failed write never leaves a
// torn record behind.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace trellic_recorder::sink {

struct SinkError {
  std::string message;  // the system's text, e.g. "No space left on device"
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends all of `bytes`, or fails and leaves the sink as it was.
  virtual std::expected<void, SinkError> append(std::span<const std::uint8_t> bytes) = 0;
  // Ends the writing; fails when what was appended may not all be kept
  // after all. Nothing is appended afterwards.
  virtual std::expected<void, SinkError> close() { return {}; }
};

// A regular file written from offset 0. A write that fails part-way (disk
// full, file size limit, I/O error) is cut back off the file, so the file
// always ends at the end of the last record that was accepted.
class FileSink final : public ByteSink {
 public:
  // Creates or truncates the file, mode 0666 before the umask.
  static std::expected<std::unique_ptr<FileSink>, SinkError> create(const std::string& path);

  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override;

  std::expected<void, SinkError> append(std::span<const std::uint8_t> bytes) override;
  // Closes the file, which may report a write that failed late.
  std::expected<void, SinkError> close() override;

 private:
  explicit FileSink(int fd) : fd_(fd) {}

  int fd_;  // -1 once closed
  std::uint64_t end_ = 0;  // length of the accepted records
};

}  // namespace trellic_recorder::sink
