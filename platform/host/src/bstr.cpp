// BSTR allocation of the host platform layer.  A BSTR points at its first
// UTF-16 unit; the 32-bit byte length sits in the four bytes before it and a
// NUL unit follows the text.  Embedded NULs are kept, a null BSTR reads as the
// empty string, and lengths the platform refuses give a null BSTR, so that
// callers meet their out-of-memory path on both builds.
#include <cstdlib>
#include <cstring>

#include "platform/host/oleauto.h"

namespace {

// The largest byte length the platform hands out; longer requests fail.
constexpr UINT kMaxByteLength = 0x7FFFFFF7u;

// The block holds 8 header bytes (the length in the last 4 of them, so that the
// text starts 8-byte aligned), the text, and a zeroed tail of at least one
// full NUL unit.
constexpr std::size_t kHeader = 8;
constexpr std::size_t kTail = 4;

char* blockOf(BSTR bstr) {
  return reinterpret_cast<char*>(bstr) - kHeader;
}

// Allocates a BSTR of `byteLength` bytes copied from `bytes` (zeros when null).
BSTR allocateBytes(const void* bytes, UINT byteLength) {
  if (byteLength > kMaxByteLength) return nullptr;
  const std::size_t total = kHeader + static_cast<std::size_t>(byteLength) + kTail;
  auto* block = static_cast<char*>(std::malloc(total));
  if (block == nullptr) return nullptr;
  const DWORD prefix = byteLength;
  std::memcpy(block + kHeader - sizeof prefix, &prefix, sizeof prefix);
  char* text = block + kHeader;
  if (bytes != nullptr) {
    std::memcpy(text, bytes, byteLength);
  } else {
    std::memset(text, 0, byteLength);
  }
  std::memset(text + byteLength, 0, kTail);
  return reinterpret_cast<BSTR>(text);
}

std::size_t unitLength(const OLECHAR* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

extern "C" BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  const std::size_t units = unitLength(psz);
  if (units > kMaxByteLength / sizeof(OLECHAR)) return nullptr;
  return allocateBytes(psz, static_cast<UINT>(units * sizeof(OLECHAR)));
}

extern "C" BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > kMaxByteLength / sizeof(OLECHAR)) return nullptr;
  return allocateBytes(strIn, static_cast<UINT>(ui * sizeof(OLECHAR)));
}

extern "C" BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
  return allocateBytes(psz, len);
}

// Replaces *pbstr with a copy of psz (a null psz leaves a null BSTR).  The copy
// is made before the old string is freed, so psz may point into it.
extern "C" INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  BSTR replacement = SysAllocString(psz);
  if (psz != nullptr && replacement == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = replacement;
  return TRUE;
}

extern "C" UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  DWORD prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const char*>(bstr) - sizeof prefix, sizeof prefix);
  return prefix;
}

extern "C" UINT SysStringLen(BSTR pbstr) {
  return SysStringByteLen(pbstr) / static_cast<UINT>(sizeof(OLECHAR));
}

extern "C" void SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) std::free(blockOf(bstrString));
}
