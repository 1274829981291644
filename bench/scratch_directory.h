// A fresh directory under the system's temporary folder for one benchmark
// case, removed with everything in it when the case ends.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tessel::bench {

struct ScratchDirectory {
  explicit ScratchDirectory(const std::string& prefix) {
    std::random_device random;
    path = std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  std::filesystem::path path;
};

}  // namespace tessel::bench
