#pragma once

// A directory of a test's own where the processes it starts leave marks
// (empty files) for each other; emptied when made and removed afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class MarkDirectory {
 public:
  explicit MarkDirectory(const std::string& name)
      : path_(std::filesystem::path(testing::TempDir()) /
              ("trellic-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~MarkDirectory() { std::filesystem::remove_all(path_); }
  MarkDirectory(const MarkDirectory&) = delete;
  MarkDirectory& operator=(const MarkDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
