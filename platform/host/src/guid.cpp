// CoCreateGuid from the system's random source, and the registry text form
// of a GUID.
#include <sys/random.h>

#include <cstring>
#include <random>

#include "platform/host/guid.h"

extern "C" HRESULT CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < sizeof bytes) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  GUID guid;
  std::memcpy(&guid.Data1, bytes, 4);
  std::memcpy(&guid.Data2, bytes + 4, 2);
  std::memcpy(&guid.Data3, bytes + 6, 2);
  std::memcpy(guid.Data4, bytes + 8, 8);
  // Version 4 (random) in the top nibble of Data3, the variant 10xx in the
  // top bits of Data4[0].
  guid.Data3 = static_cast<WORD>((guid.Data3 & 0x0FFF) | 0x4000);
  guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
  *pguid = guid;
  return S_OK;
}

extern "C" int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  constexpr int kLength = 39;  // braces, 32 digits, 4 hyphens and the NUL
  if (lpsz == nullptr || cchMax < kLength) return 0;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int at = 0;
  const auto put = [&](char c) { lpsz[at++] = static_cast<OLECHAR>(c); };
  const auto hex = [&](unsigned long long value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) put(kDigits[(value >> shift) & 0xF]);
  };
  put('{');
  hex(rguid.Data1, 8);
  put('-');
  hex(rguid.Data2, 4);
  put('-');
  hex(rguid.Data3, 4);
  put('-');
  hex(rguid.Data4[0], 2);
  hex(rguid.Data4[1], 2);
  put('-');
  for (int i = 2; i < 8; ++i) hex(rguid.Data4[i], 2);
  put('}');
  lpsz[at++] = 0;
  return at;
}
