// Runs the built command-line host as a user runs it, in the machine state
// of the calling test (TESSEL_PREFIX, which the program inherits), and
// captures its exit code, standard output and standard error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifndef TESSEL_CIMHOST_PATH
#error "TESSEL_CIMHOST_PATH names the built cimhost program"
#endif

namespace tessel::cimhost::testing {

struct HostRun {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs cimhost with `arguments` and waits for it; `launcher` is shell text
// Runs the shell command `command`, capturing its output and exit code.
inline HostRun runShell(const std::string& command) {
  static std::atomic<int> serial{0};
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() /
      ("cimhost-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  const std::string full = command + " >" + shellQuoted(base.string() + ".out") + " 2>" +
                           shellQuoted(base.string() + ".err");
  HostRun run;
  const int status = std::system(full.c_str());
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = fileText(base.string() + ".out");
  run.err = fileText(base.string() + ".err");
  std::filesystem::remove(base.string() + ".out");
  std::filesystem::remove(base.string() + ".err");
  return run;
}

// put before the program (for example "ulimit -f 1; exec").
inline HostRun runHost(const std::vector<std::string>& arguments,
                       const std::string& launcher = std::string()) {
  std::string command = launcher + " " + shellQuoted(TESSEL_CIMHOST_PATH);
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  return runShell(command);
}

// Every regular file under `directory` with its bytes, by relative path;
// not the databases' shared-memory index files (-shm), which readers
// change.
inline std::map<std::string, std::string> directorySnapshot(
    const std::filesystem::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0) continue;
    files[std::filesystem::relative(entry.path(), directory).string()] = fileText(entry.path());
  }
  return files;
}

// How often `needle` occurs in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace tessel::cimhost::testing
