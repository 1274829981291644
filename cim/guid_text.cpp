// GUIDs in registry form.
#include "cim/guid_text.h"

#include <cstdio>

#include "common/ascii.h"

namespace tessel::cim {

namespace {

// The value of `count` hex digits at `text[pos]`, or -1.
long long hexField(WideView text, std::size_t pos, std::size_t count) noexcept {
  // Positions are not bounds-checked here; parseGuid fixes the length first. Eight digits fit
  // easily in a long long, and "1A" gives 1*16+10 = 26.
  long long value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = hexDigitValue(text[pos + i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

}  // namespace

std::optional<GUID> parseGuid(WideView text) noexcept {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return std::nullopt;
  }
  GUID guid{};
  const long long d1 = hexField(text, 1, 8);
  const long long d2 = hexField(text, 10, 4);
  const long long d3 = hexField(text, 15, 4);
  if (d1 < 0 || d2 < 0 || d3 < 0) return std::nullopt;
  guid.Data1 = static_cast<DWORD>(d1);
  guid.Data2 = static_cast<WORD>(d2);
  guid.Data3 = static_cast<WORD>(d3);
  // The first two bytes of Data4 sit before the fourth dash and the other six after it, so the
  // positions jump from 22 to 25.
  const std::size_t bytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (std::size_t i = 0; i < 8; ++i) {
    const long long b = hexField(text, bytePositions[i], 2);
    if (b < 0) return std::nullopt;
    guid.Data4[i] = static_cast<BYTE>(b);
  }
  return guid;
}

WideString formatGuid(const GUID& guid) {
  char buffer[40];
  // The output uses upper-case digits and is 38 characters plus the terminator, which fits the
  // 40-byte buffer.
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return widen(buffer);
}

}  // namespace tessel::cim
