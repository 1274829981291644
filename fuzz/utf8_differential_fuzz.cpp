// Holds the block-at-a-time UTF-8 conversions against the plain reference
// in both directions: the input's bytes as UTF-8, the same bytes as 16-bit
// units, and the wide text decoded from them (which mixes ASCII runs with
// every kind of sequence, the shape the fast paths care about).  Any
// difference aborts; AddressSanitizer catches reads past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text_conversion.h"
#include "fuzz/utf8_reference.h"

namespace {

void checkWide(const WideString& units) {
  if (tessel::wideToUtf8(units) != tessel::reference::wideToUtf8(units)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const WideString decoded = tessel::utf8ToWide(bytes);
  if (decoded != tessel::reference::utf8ToWide(bytes)) std::abort();
  checkWide(decoded);

  WideString units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units += static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
  }
  checkWide(units);
  return 0;
}
