#pragma once

// Captures the UDP traffic on the loopback interface into a file with the
// independent dissector's capture program, and decodes such a file with the
// dissector into one record per frame.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace trellic_interop {

// False where the dissector was not installed when the build was configured.
bool dissector_available();

inline constexpr const char* kDissectorMissing =
    "the independent RTPS dissector is not installed: install tshark (scripts/setup does) and configure again";

// A capture running from construction until stop() or destruction. The
// capture program hands its packets on in blocks, some time after they were
// sent, so both ends are marked: the capture counts as running once a
// datagram sent after its start has come through, and stops once a datagram
// sent at the stop has, with everything sent before it. The marks are UDP
// datagrams to the discard port, not RTPS.
class TrafficCapture {
 public:
  // Starts capturing into file and waits, at most 5 s, until the capture runs.
  explicit TrafficCapture(std::filesystem::path file);
  ~TrafficCapture();
  TrafficCapture(const TrafficCapture&) = delete;
  TrafficCapture& operator=(const TrafficCapture&) = delete;

  bool running() const { return running_; }
  // Ends the capture, at most 5 s after everything sent before has come
  // through, and waits, at most 5 s more, until the file is complete.
  void stop();

 private:
  // Sends mark number `mark` (again every 50 ms) until the capture program
  // has handed it on; false after timeout.
  bool mark_passes(std::uint32_t mark, std::chrono::milliseconds timeout);
  // Copies the capture program's output into the file, noting the marks.
  void copy_output(int from);

  std::filesystem::path file_;
  pid_t pid_ = -1;
  bool running_ = false;
  std::thread copier_;
  std::atomic<std::uint32_t> last_mark_seen_{0};
};

// What the dissector made of one captured frame.
struct DissectedFrame {
  std::uint32_t number = 0;
  std::uint32_t vendor_id = 0;              // of the RTPS header
  std::vector<std::string> submessages;     // the dissector's names, e.g. "DATA(p)", "DATA", "INFO_DST"
  std::vector<std::uint32_t> severities;    // of the expert items
  std::vector<std::string> expert_messages;
  bool malformed = false;
};

// Expert severities of the dissector; it reports most protocol errors at
// Warning.
inline constexpr std::uint32_t kSeverityWarning = 0x00600000;

// Every RTPS frame of the file as the dissector reads it, or nothing when the
// dissector fails.
std::optional<std::vector<DissectedFrame>> dissect_rtps(const std::filesystem::path& file);

// The frame's number, submessages, expert messages and whether it is
// malformed, for a failure message.
std::string describe(const DissectedFrame& frame);

// The vendor id in the RTPS header of every datagram we send.
inline constexpr std::uint32_t kOurVendor = 0x01F0;

// Neither malformed nor carrying an expert item at Warning or above.
bool clean(const DissectedFrame& frame);

// Dissects the capture and expects the dissector to read it and every frame
// of ours in it to be clean. Returns every frame, ours and the peers', for
// the caller's own checks; none when the dissector failed.
std::vector<DissectedFrame> expect_ours_clean(const std::filesystem::path& file);

}  // namespace trellic_interop
