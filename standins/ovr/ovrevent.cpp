// Stand-in for the Overseer agent's event library, ovrevent.dll: InitMap
// once per load, ProcessEvent per event with a severity code and four
// zero-terminated UTF-16 texts (no C++ objects cross the module boundary).
// Each call is one journal line; ovrevent.conf sets the result and a delay,
// and raise=1 makes ProcessEvent throw a C++ exception after its line is
// written.  Variants are built without one export
// (TESSEL_STANDIN_NO_PROCESS_EVENT, TESSEL_STANDIN_NO_INIT_MAP).
#include <atomic>
#include <stdexcept>

#include "standins/common/standin_support.h"

namespace {

// Threads inside each export: InitMap runs unserialised beside calls of
// ProcessEvent, so each export counts its own.
[[maybe_unused]] std::atomic<int> insideInitMap{0};
[[maybe_unused]] std::atomic<int> insideProcessEvent{0};

}  // namespace

#ifndef TESSEL_STANDIN_NO_INIT_MAP
extern "C" TESSEL_STANDIN_EXPORT LONG WINAPI InitMap() {
  using namespace tessel::standin;
  const Inside entered(insideInitMap);
  const Config config = readConfig("ovrevent");
  const LONG result = static_cast<LONG>(config.result);
  if (config.journal) {
    appendJournal("ovrevent", {{"call", "InitMap"},
                               {"result", std::to_string(result)},
                               {"inside", std::to_string(entered.atEntry())}});
  }
  return result;
}
#endif

#ifndef TESSEL_STANDIN_NO_PROCESS_EVENT
extern "C" TESSEL_STANDIN_EXPORT LONG WINAPI ProcessEvent(LONG code, const WCHAR* cls,
                                                          const WCHAR* text, const WCHAR* category,
                                                          const WCHAR* target) {
  using namespace tessel::standin;
  const Inside entered(insideProcessEvent);
  const Config config = readConfig("ovrevent");
  pause(config.delayMs);
  const LONG result = static_cast<LONG>(config.result);
  if (config.journal) {
    const auto text16 = [](const WCHAR* value) -> std::string {
      return value == nullptr ? "null" : decoded(value);
    };
    appendJournal("ovrevent", {{"call", "ProcessEvent"},
                               {"code", std::to_string(code)},
                               {"class", text16(cls)},
                               {"text", text16(text)},
                               {"category", text16(category)},
                               {"target", text16(target)},
                               {"result", config.raise ? "raised" : std::to_string(result)},
                               {"inside", std::to_string(entered.atEntry())}});
  }
  if (config.raise) throw std::runtime_error("ovrevent stand-in: raise=1");
  return result;
}
#endif
