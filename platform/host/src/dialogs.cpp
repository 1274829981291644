// MessageBoxW on the host: the box's owner, caption, text, style and result
// become one line of the desktop journal, appended under an exclusive flock
// so that boxes of several threads and processes never mix their lines.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/host/dialogs.h"
#include "platform/host/handles.h"
#include "platform/host/machine_state.h"
#include "platform/host/nls.h"
#include "standins/common/journal_format.h"

namespace tessel::host {

namespace {

// State that every MessageBoxW call shares. A box waits while hold is set. open counts the boxes
// waiting. generation lets a box that waited under one hold go once holdMessageBoxes(false) has
// run, even if hold was set again before the box woke.
struct Desktop {
  std::mutex lock;
  std::condition_variable changed;
  bool hold = false;
  std::size_t open = 0;
  unsigned long long generation = 0;  // moves on each time held boxes are let go
};

Desktop& desktop() {
  // Created once and never deleted, so static destruction never tears it down under a box that is
  // still waiting.
  static auto* const shared = new Desktop;
  return *shared;
}

// Converts in two passes: the first, with a null buffer, measures the UTF-8 size, and the second
// fills a string of exactly that size. The terminator is not passed, so the result holds no NUL.
// Null text gives an empty string.
std::string utf8Of(LPCWSTR text) {
  if (text == nullptr) return {};
  std::u16string wide(text);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string hex(unsigned long long value, int digits) {
  char text[24];
  // Zero-padded to at least `digits` hex digits: hex(0x1F, 1) gives "0x1F" and hex(0x40, 8) gives
  // "0x00000040". 24 bytes hold "0x", 16 digits and the NUL.
  std::snprintf(text, sizeof text, "0x%0*llX", digits, value);
  return text;
}

bool append(const std::string& line) {
  const std::filesystem::path path = desktopJournalPath();
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::flock(fd, LOCK_EX);
  const std::string text = line + '\n';
  std::size_t written = 0;
  // write may take only part of the text, so the loop goes on from where it stopped; an error or a
  // zero-byte write ends it.
  while (written < text.size()) {
    const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
    if (got <= 0) break;
    written += static_cast<std::size_t>(got);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  // True only when the whole line, newline included, reached the file.
  return written == text.size();
}

}  // namespace

void holdMessageBoxes(bool hold) {
  Desktop& shared = desktop();
  std::lock_guard guard(shared.lock);
  shared.hold = hold;
  // Releasing moves the generation, which frees every box that began waiting before this call,
  // whatever a later hold does.
  if (!hold) ++shared.generation;
  shared.changed.notify_all();
}

std::size_t openMessageBoxes() {
  Desktop& shared = desktop();
  std::lock_guard guard(shared.lock);
  return shared.open;
}

std::filesystem::path desktopJournalPath() {
  return machineStateDirectory() / "desktop" / "Default.journal";
}

}  // namespace tessel::host

extern "C" int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  using namespace tessel::host;
  try {
    Desktop& shared = desktop();
    {
      std::unique_lock guard(shared.lock);
      ++shared.open;
      shared.changed.notify_all();
      const unsigned long long generation = shared.generation;
      // Wakes when no hold is in force, or when a release has happened since this box read the
      // generation.
      shared.changed.wait(guard, [&] { return !shared.hold || shared.generation != generation; });
      --shared.open;
      shared.changed.notify_all();
    }
    // No button is ever pressed: each box that gets past the wait answers IDOK.
    const int result = IDOK;
    const std::string line = tessel::journal::line({
        {"owner", hex(reinterpret_cast<UINT_PTR>(hWnd), 1)},
        {"caption", lpCaption == nullptr ? std::string("Error") : utf8Of(lpCaption)},
        {"text", utf8Of(lpText)},
        {"style", hex(uType, 8)},
        {"result", std::to_string(result)},
    });
    // A journal that cannot be written fails the box as the platform's out-of-memory case does.
    if (!append(line)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    return result;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
