// Reading the properties every channel takes from an event, with the rules
// the channels share: a property the event lacks reads as an empty value.
#pragma once

#include "platform/platform.h"

namespace tessel::evtrelay {

// The event's property `name` as wide text (converted when it is not a
// string); empty when the event lacks it or it is null.
WideString propertyText(IWbemClassObject* event, const WCHAR* name);

// The event's Severity as a 32-bit integer: S_OK, or the status of the
// conversion that failed.  A missing Severity reads as empty, which is 0.
HRESULT readSeverity(IWbemClassObject* event, LONG* severity);

// The same, raising the failed conversion's status as _com_error.
LONG severityOf(IWbemClassObject* event);

}  // namespace tessel::evtrelay
