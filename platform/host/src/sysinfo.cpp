// GetComputerNameA and GetComputerNameW from the host name.  Windows reports
// the NetBIOS name: upper case, at most 15 characters, without the domain.
#include "platform/host/sysinfo.h"

#include <unistd.h>

#include <string>

#include "platform/host/src/ascii.h"

namespace {

// The NetBIOS form of the host name, in ASCII; empty when the host name
// cannot be read.
std::string netbiosName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string name;
  for (const char* p = host; *p != '\0' && *p != '.'; ++p) {
    name += tessel::host::toUpperAscii(*p);
    if (name.size() == MAX_COMPUTERNAME_LENGTH) break;
  }
  return name;
}

template <class Unit>
BOOL copyName(Unit* buffer, LPDWORD size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = netbiosName();
  const auto needed = static_cast<DWORD>(name.size() + 1);
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    buffer[i] = static_cast<Unit>(static_cast<unsigned char>(name[i]));
  }
  buffer[name.size()] = 0;
  *size = needed - 1;
  return TRUE;
}

}  // namespace

extern "C" BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  return copyName(lpBuffer, nSize);
}

extern "C" BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  return copyName(lpBuffer, nSize);
}
