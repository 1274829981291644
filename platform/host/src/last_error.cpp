// The calling thread's last-error value, as GetLastError reports it.
#include "platform/host/win_types.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError() {
  return lastError;
}
extern "C" void SetLastError(DWORD error) {
  lastError = error;
}
