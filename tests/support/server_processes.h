// For the Windows build's program tests: how many processes of one program
// run, and a bounded wait for a local server to end after its client's last
// release.
#pragma once

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

namespace tessel::test {

// How many processes run the program named `exeName` (case ignored).
inline int runningProcesses(const char* exeName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, exeName) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// The processes of `exeName` still running after waiting up to 20 s for
// none to be left (the wait is that long only when a server hangs).
inline int processesLeftAfterWaiting(const char* exeName) {
  int left = runningProcesses(exeName);
  for (int wait = 0; left != 0 && wait < 400; ++wait) {
    Sleep(50);
    left = runningProcesses(exeName);
  }
  return left;
}

}  // namespace tessel::test
#endif
