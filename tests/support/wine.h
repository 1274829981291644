// Whether the Windows build of a test runs under Wine, for the few effects
// Wine does not keep (the event log, the handle count): the checks that must
// observe them are skipped there with the reason printed.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessel::test {

inline bool runningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

inline constexpr char kWineKeepsNoEventLog[] =
    "Wine keeps no event log: ReportEventA succeeds and stores nothing";

inline constexpr char kWineCountsNoHandles[] =
    "Wine answers every GetProcessHandleCount with 0, so no handle can be seen left behind";

}  // namespace tessel::test
