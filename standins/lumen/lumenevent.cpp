// Stand-in for the enterprise console's event adapter, lumenevent.dll: its
// one export takes the event line in the ANSI code page.  Each call is one
// journal line (the line decoded, its bytes, the result, the threads inside
// at entry); lumenevent.conf sets the result and a delay.  Built without
// the export (TESSEL_STANDIN_NO_PROCESS_EVENT) for the missing-export path.
#include <atomic>

#include "standins/common/standin_support.h"

#ifndef TESSEL_STANDIN_NO_PROCESS_EVENT
namespace {

std::atomic<int> inside{0};

}  // namespace

extern "C" TESSEL_STANDIN_EXPORT LONG WINAPI ProcessEvent(const char* line) {
  using namespace tessel::standin;
  const Inside entered(inside);
  const Config config = readConfig("lumenevent");
  pause(config.delayMs);
  const LONG result = static_cast<LONG>(config.result);
  if (config.journal) {
    appendJournal("lumenevent",
                  {{"call", "ProcessEvent"},
                   {"line", line == nullptr ? "" : decoded(line, CP_ACP)},
                   {"line_hex", line == nullptr ? "" : tessel::journal::hexBytes(line)},
                   {"line_null", line == nullptr ? "1" : "0"},
                   {"result", std::to_string(result)},
                   {"inside", std::to_string(entered.atEntry())}});
  }
  return result;
}
#endif
