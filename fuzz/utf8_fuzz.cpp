// Drives the UTF-8 decoder with arbitrary bytes, and the round trip
// wide -> UTF-8 -> wide with arbitrary 16-bit units.  Out-of-bounds reads are
// caught by AddressSanitizer; wrong results abort here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const WideString decoded = tessel::utf8ToWide(bytes);
  // Decoding never produces more units than there were bytes.
  if (decoded.size() > size) std::abort();
  // What the decoder produced is valid wide text: it encodes and decodes back.
  if (tessel::utf8ToWide(tessel::wideToUtf8(decoded)) != decoded) std::abort();

  WideString units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    units += unit;
  }
  if (tessel::utf8ToWide(tessel::wideToUtf8(units)) != units) std::abort();
  return 0;
}
