#pragma once

// A recording file that a test writes into its temporary directory and that
// is removed when the object goes out of scope, so runs leave nothing behind.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace trellic_replay::testing {

class TemporaryRecording {
 public:
  // Writes bytes to NAME, prefixed with the process id, in the test's
  // temporary directory.
  TemporaryRecording(const std::string& name, const std::vector<std::uint8_t>& bytes)
      : path_(std::filesystem::path(::testing::TempDir()) / (std::to_string(::getpid()) + "_" + name)) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  TemporaryRecording(const TemporaryRecording&) = delete;
  TemporaryRecording& operator=(const TemporaryRecording&) = delete;
  ~TemporaryRecording() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  operator std::string() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace trellic_replay::testing
