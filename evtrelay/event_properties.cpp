// Event properties as the channels read them.
#include "evtrelay/event_properties.h"

#include "common/errors.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"

namespace tessel::evtrelay {

// Any conversion of a non-string value to text is left to variantToWide.
WideString propertyText(IWbemClassObject* event, const WCHAR* name) {
  VariantHolder value;
  event->Get(name, 0, value.receive(), nullptr, nullptr);
  return variantToWide(value.get());
}

HRESULT readSeverity(IWbemClassObject* event, LONG* severity) {
  VariantHolder value;
  event->Get(WIDE("Severity"), 0, value.receive(), nullptr, nullptr);
  // A VT_I4 value is taken as it is, with no conversion.
  if (value.type() == VT_I4) {
    *severity = value.get().lVal;
    return S_OK;
  }
  VariantHolder converted;
  // An empty value converts to 0, while a null or non-numeric text fails; on failure *severity
  // keeps whatever the caller put there.
  const HRESULT hr = VariantChangeType(converted.receive(), value.in(), 0, VT_I4);
  if (SUCCEEDED(hr)) *severity = converted.get().lVal;
  return hr;
}

LONG severityOf(IWbemClassObject* event) {
  LONG severity = 0;
  // The 0 set above is never returned on a failed conversion, because the status is raised
  // instead.
  throwIfFailed(readSeverity(event, &severity));
  return severity;
}

}  // namespace tessel::evtrelay
