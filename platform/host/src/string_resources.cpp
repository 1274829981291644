// LoadStringA: strings of a module's string table.  The table is kept in
// blocks of sixteen (resource type 6, name: number / 16 + 1), each string a
// 16-bit length followed by that many UTF-16 units.
#include <algorithm>
#include <string>

#include "platform/platform.h"

namespace {

// The UTF-16 text of string `id` in the block `block` of `size` bytes; false
// when the block is too short to hold it.
bool stringInBlock(const unsigned char* block, DWORD size, unsigned id, std::u16string& text) {
  const auto unitAt = [block](DWORD offset) {
    return static_cast<char16_t>(block[offset] | block[offset + 1] << 8);
  };
  DWORD offset = 0;
  for (unsigned index = 0;; ++index) {
    if (offset + 2 > size) return false;
    const DWORD length = unitAt(offset);
    offset += 2;
    if (offset + 2 * length > size) return false;
    if (index == id % 16) {
      text.clear();
      for (DWORD i = 0; i < length; ++i) text += unitAt(offset + 2 * i);
      return true;
    }
    offset += 2 * length;
  }
}

}  // namespace

extern "C" int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (cchBufferMax <= 0 || lpBuffer == nullptr) return -1;
  const unsigned id = uID & 0xFFFF;
  std::u16string text;
  const HRSRC found = FindResourceA(hInstance, MAKEINTRESOURCEA(id / 16 + 1), RT_STRING);
  const auto* block =
      static_cast<const unsigned char*>(LockResource(LoadResource(hInstance, found)));
  int copied = 0;
  try {
    if (block != nullptr && stringInBlock(block, SizeofResource(hInstance, found), id, text) &&
        !text.empty()) {
      std::string ansi(text.size() * 2, '\0');
      const int converted =
          WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(),
                              static_cast<int>(ansi.size()), nullptr, nullptr);
      copied = std::min(converted, cchBufferMax - 1);
      ansi.copy(lpBuffer, static_cast<std::size_t>(copied));
    }
  } catch (...) {
    copied = 0;
  }
  lpBuffer[copied] = '\0';
  return copied;
}
