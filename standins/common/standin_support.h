// What every outside-component stand-in shares: where its journal and its
// configuration file lie (the folder "standins" of the Windows directory),
// the configuration read at each call, and the journal line appended per
// call.  On the host a stand-in calls the loading program's platform layer
// for the Windows directory and the code pages, so it keeps no copy of the
// layer's state.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "standins/common/journal_format.h"

// Marks a stand-in's export.  On Windows the module's .def file names its
// exports undecorated; on the host everything else is hidden.
#ifdef _WIN32
#define TESSEL_STANDIN_EXPORT
#else
#define TESSEL_STANDIN_EXPORT __attribute__((visibility("default")))
#endif

namespace tessel::standin {

// The configuration file <module>.conf beside the journal, read at each
// call; lines "name=value", unknown names and malformed lines ignored.
struct Config {
  long result = 0;      // result=N: what the call returns
  long delayMs = 0;     // delay_ms=N: how long the call stays inside
  bool raise = false;   // raise=1: the call throws (where the module may)
  bool journal = true;  // journal=0: no journal line
};
Config readConfig(std::string_view module);

// Appends `record` and a line feed to <module>.journal under a lock, so
// lines of concurrent callers never mix.
void appendJournal(std::string_view module, const journal::Record& record);

// Narrow text of code page `codePage` (CP_ACP, CP_UTF8) as UTF-8; null
// pointers give empty text.
std::string decoded(const char* text, UINT codePage);
// Wide text as UTF-8; null pointers give empty text.
std::string decoded(const WCHAR* text);

// Counts the threads inside one export while it lives.
class Inside {
 public:
  explicit Inside(std::atomic<int>& counter) : counter_(counter), atEntry_(++counter) {}
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  ~Inside() { --counter_; }
  // The threads inside at entry, this one included.
  int atEntry() const noexcept { return atEntry_; }

 private:
  std::atomic<int>& counter_;
  int atEntry_;
};

// Waits `milliseconds`.
void pause(long milliseconds);

}  // namespace tessel::standin
