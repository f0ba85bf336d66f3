#pragma once

// The recorder bridge recording one topic of the peers' keyed type, run in
// the background until the test ends it with SIGINT, and what it said and
// wrote then.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trellic/recorder-bridge/testing/background_program.hpp"

namespace trellic_interop {

class RunningBridge {
 public:
  // Its recording and standard error go to NAME.trlcrec and NAME.err in dir.
  // With a launcher, the bridge runs under it (the launcher's command line,
  // then the bridge's).
  RunningBridge(const std::filesystem::path& dir, const std::string& name, const std::string& topic, int domain = 0,
                std::vector<std::string> launcher = {});

  // Waits (bounded) for the line that says it records.
  bool recording();
  void send(int signal_number);
  const std::filesystem::path& file() const { return file_; }
  // The processor time it has used so far, user and system.
  std::chrono::milliseconds cpu_time() const;

  // The seqs of the frames on file so far, in file order; a frame still
  // being written is not among them.
  std::vector<std::uint32_t> seqs_on_file() const;

  // Waits (bounded) for a progress line (one every 5 s) by which `count`
  // samples were recorded or counted as dropped.
  bool accounted_for(std::uint64_t count, std::chrono::milliseconds timeout);

  struct Result {
    std::optional<trellic_recorder_bridge::testing::Ending> ending;
    std::string out;
    std::string err;
    std::uint64_t dropped = 0;
    std::vector<std::uint32_t> seqs;        // of the frames, in file order
    std::vector<std::int64_t> recorded_at;  // each frame's timestamp, on the bridge's clock
    // Processor time (user and system) the bridge had used when told to
    // stop; none when it could not be read.
    std::optional<std::chrono::nanoseconds> processor_time;
  };
  // Ends the bridge with SIGINT; every frame must hold an intact sample of
  // size body bytes.
  Result finish(std::uint32_t size);

 private:
  std::filesystem::path file_;
  std::filesystem::path err_;
  trellic_recorder_bridge::testing::BackgroundProgram program_;
};

}  // namespace trellic_interop
