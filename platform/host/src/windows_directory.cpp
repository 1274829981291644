// GetWindowsDirectoryA: the machine's Windows directory is C:\windows, which
// the layer's paths map into the machine state (drive_c/windows).
#include <cstring>

#include "platform/host/sysinfo.h"

extern "C" UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  static constexpr char kDirectory[] = "C:\\windows";
  constexpr UINT kLength = sizeof kDirectory - 1;
  if (lpBuffer == nullptr || uSize < kLength + 1) return kLength + 1;
  std::memcpy(lpBuffer, kDirectory, sizeof kDirectory);
  return kLength;
}
