// uniqueName through the platform's GUID functions, so the text has exactly
// the form StringFromGUID2 writes.
#include "common/unique_name.h"

#include "common/text_conversion.h"
#include "platform/platform.h"

namespace tessel {

std::string uniqueName() {
  GUID guid{};
  CoCreateGuid(&guid);  // a failure leaves the zero GUID, still a valid name
  WCHAR buffer[128] = {};
  StringFromGUID2(guid, buffer, 128);
  WideString text(buffer);
  removeChars(text, WIDE("{}"));
  return wideToUtf8(text);
}

}  // namespace tessel
