// The stand-ins' journal and configuration.  The folder comes from
// GetWindowsDirectoryA: C:\windows of the Wine prefix, or of the host's
// machine state.
#include "standins/common/standin_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#ifndef _WIN32
// Resolved in the loading program when the stand-in is loaded; a program
// without them still loads the stand-in, which then keeps no journal.
#pragma weak GetWindowsDirectoryA
#pragma weak MultiByteToWideChar
#pragma weak WideCharToMultiByte
namespace tessel::host {
std::filesystem::path hostPathOf(std::string_view ansiPath) __attribute__((weak));
}
#endif

namespace tessel::standin {

namespace {

std::mutex& journalLock() {
  // Destroyed with the module: a lock left on the heap would be lost at
  // every unload.
  static std::mutex lock;
  return lock;
}

// The file-system path of <Windows directory>\standins\<file>; empty when
// the loading program cannot say where that is.
std::filesystem::path standinFile(std::string_view file) {
#ifndef _WIN32
  if (&GetWindowsDirectoryA == nullptr || &tessel::host::hostPathOf == nullptr) return {};
#endif
  char directory[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  const std::string path = std::string(directory, length) + "\\standins\\" + std::string(file);
#ifdef _WIN32
  return std::filesystem::path(path);
#else
  return tessel::host::hostPathOf(path);
#endif
}

bool readNumber(const std::string& text, long& out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || end == nullptr || *end != '\0') return false;
  out = value;
  return true;
}

std::string utf8OfWide(const WCHAR* text, int length) {
#ifndef _WIN32
  if (&WideCharToMultiByte == nullptr) return {};
#endif
  if (length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

Config readConfig(std::string_view module) {
  Config config;
  const std::filesystem::path path = standinFile(std::string(module) + ".conf");
  if (path.empty()) return config;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    long number = 0;
    if (!readNumber(line.substr(equals + 1), number)) continue;
    if (name == "result") config.result = number;
    if (name == "delay_ms") config.delayMs = number;
    if (name == "raise") config.raise = number != 0;
    if (name == "journal") config.journal = number != 0;
  }
  return config;
}

void appendJournal(std::string_view module, const journal::Record& record) {
  const std::filesystem::path path = standinFile(std::string(module) + ".journal");
  if (path.empty()) return;
  const std::string text = journal::line(record) + "\n";
  std::lock_guard guard(journalLock());
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string decoded(const char* text, UINT codePage) {
  if (text == nullptr || *text == '\0') return {};
#ifndef _WIN32
  if (&MultiByteToWideChar == nullptr) return {};
#endif
  const int length = static_cast<int>(std::char_traits<char>::length(text));
  const int size = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (size <= 0) return {};
  std::basic_string<WCHAR> wide(static_cast<std::size_t>(size), WCHAR(0));
  MultiByteToWideChar(codePage, 0, text, length, wide.data(), size);
  return utf8OfWide(wide.data(), size);
}

std::string decoded(const WCHAR* text) {
  if (text == nullptr) return {};
  return utf8OfWide(text, static_cast<int>(std::char_traits<WCHAR>::length(text)));
}

void pause(long milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace tessel::standin
