// Puts one typed value into a WMI object (flags 0, no CIM type given); the
// result of Put is not examined.  Text is VT_BSTR, flags VT_BOOL.
#pragma once

#include "platform/platform.h"

namespace tessel::aolprov {

// Raises a platform-failure error (E_OUTOFMEMORY) when the string cannot be
// allocated.
void putText(IWbemClassObject* object, const WCHAR* name, const WideString& value);
void putFlag(IWbemClassObject* object, const WCHAR* name, bool value) noexcept;
void putI2(IWbemClassObject* object, const WCHAR* name, SHORT value) noexcept;
void putI4(IWbemClassObject* object, const WCHAR* name, LONG value) noexcept;

}  // namespace tessel::aolprov
