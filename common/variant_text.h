// Property values and BSTRs as wide text.  Both conversions absorb every
// failure and then yield empty text, so callers that must tell "no value"
// from "empty value" look at the VARIANT's type first.
#pragma once

#include "platform/platform.h"

namespace tessel {

// The value as text up to its first NUL: a BSTR as it is, anything else
// through the platform's conversion to VT_BSTR (VT_EMPTY gives empty text;
// VT_NULL, arrays and other values the platform refuses give empty text).
WideString variantToWide(const VARIANT& value) noexcept;

// The string up to its first NUL; a null BSTR gives empty text.
WideString bstrToWide(BSTR text) noexcept;

}  // namespace tessel
