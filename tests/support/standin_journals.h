// The stand-ins' journals and configuration files, for tests: they lie in
// the folder "standins" of the Windows directory (the Wine prefix's, or the
// host's machine state).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "standins/common/journal_format.h"
#include "tests/support/windows_files.h"

namespace tessel::test {

inline std::filesystem::path standinFolder() {
  return fileSystemPathOf(windowsDirectory() + "\\standins");
}

// The records of <module>.journal ("lumenevent", "smscstat", "ovrevent").
inline std::vector<journal::Record> standinJournal(const std::string& module) {
  std::vector<journal::Record> records;
  std::ifstream in(standinFolder() / (module + ".journal"), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) records.push_back(journal::parse(line));
  return records;
}

// The records of `module`'s journal whose "call" is `call`.
inline std::vector<journal::Record> standinCalls(const std::string& module,
                                                 const std::string& call) {
  std::vector<journal::Record> calls;
  for (journal::Record& record : standinJournal(module)) {
    if (journal::value(record, "call") == call) calls.push_back(std::move(record));
  }
  return calls;
}

// Writes <module>.conf ("result=7\n", "delay_ms=100\nraise=1\n", ...).
inline void configureStandin(const std::string& module, const std::string& text) {
  std::filesystem::create_directories(standinFolder());
  std::ofstream(standinFolder() / (module + ".conf"), std::ios::binary) << text;
}

// Empties every journal and removes every configuration file.
inline void resetStandins() {
  std::error_code ignored;
  for (const char* module : {"lumenevent", "smscstat", "ovrevent"}) {
    std::filesystem::remove(standinFolder() / (std::string(module) + ".journal"), ignored);
    std::filesystem::remove(standinFolder() / (std::string(module) + ".conf"), ignored);
  }
}

}  // namespace tessel::test
