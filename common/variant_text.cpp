/*
 * Copies the VARIANT, reads its BSTR directly or converts the copy to VT_BSTR, and cuts the text
 * at its first NUL; any raised failure, including one from the explicit clears, ends in empty
 * text.
 */
#include "common/variant_text.h"

#include "common/bstr_holder.h"
#include "common/variant_holder.h"

namespace tessel {

namespace {
// Counts up to the first NUL rather than using the BSTR's stored length, so an embedded NUL cuts
// the text short.
WideString upToFirstNul(BSTR text) {
  if (text == nullptr) return {};
  return WideString(text, std::char_traits<WCHAR>::length(text));
}
}  // namespace

WideString variantToWide(const VARIANT& value) noexcept {
  try {
    VariantHolder copy(value);
    if (copy.type() == VT_BSTR) {
      WideString text = upToFirstNul(copy.get().bstrVal);
      copy.clear();
      return text;
    }
    VariantHolder converted;
    throwIfFailed(VariantChangeType(converted.receive(), copy.in(), 0, VT_BSTR));
    WideString text = upToFirstNul(converted.get().bstrVal);
    converted.clear();
    copy.clear();
    return text;
  } catch (...) {
    return {};
  }
}

WideString bstrToWide(BSTR text) noexcept {
  try {
    if (text == nullptr) return {};
    const BstrHolder copy(text, SysStringLen(text));
    return upToFirstNul(copy.get());
  } catch (...) {
    return {};
  }
}

}  // namespace tessel
