// Gives a test a machine state of its own: a fresh directory named by
// TESSEL_PREFIX for as long as the object lives (the host build keeps its
// registry hive and event log there; the Windows build ignores it).
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tessel::test {

class MachinePrefix {
 public:
  MachinePrefix() {
    static std::atomic<int> serial{0};
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    path_ = std::filesystem::temp_directory_path() /
            ("tessel-test-" + std::to_string(pid) + "-" + std::to_string(serial++));
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
    if (const char* old = std::getenv("TESSEL_PREFIX")) previous_ = old, hadPrevious_ = true;
    set(path_.string());
  }
  MachinePrefix(const MachinePrefix&) = delete;
  MachinePrefix& operator=(const MachinePrefix&) = delete;
  ~MachinePrefix() {
    set(hadPrevious_ ? previous_ : std::string());
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const noexcept {
    return path_;
  }

 private:
  static void set(const std::string& value) {
#ifdef _WIN32
    _putenv_s("TESSEL_PREFIX", value.c_str());
#else
    if (value.empty()) {
      unsetenv("TESSEL_PREFIX");
    } else {
      setenv("TESSEL_PREFIX", value.c_str(), 1);
    }
#endif
  }

  std::filesystem::path path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace tessel::test
