// The two pieces the event raisers share: the target instance of an
// instance operation event, and raiseDerivedEvent, which fills in one of the
// suite's events about that instance and hands it to WMI's object sink, so
// that it reaches every logical consumer bound to it in turn.
#pragma once

#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::evtrelay {

// The event's TargetInstance as a class object: a VT_UNKNOWN value taken as
// it is, any other value converted to VT_UNKNOWN first, then asked for
// IWbemClassObject.  Null when the property is missing or when either step
// fails.
ComPtr<IWbemClassObject> targetInstanceOf(IWbemClassObject* event) noexcept;

// Raises one event of the class `raisedClass` into `nameSpace`: an instance
// spawned from the class object, with Identifier (`identifier`), the
// target's __PATH as SourceObjectPath and as TargetObjectPath (each read
// afresh), Description (`description`, as it is), Severity 1 (VT_I2) and
// the current local time as TimeStamp, put in that order, indicated once
// through QueryObjectSink(0).  An unknown class, a failed spawn or a missing
// sink raise nothing; the results of Put and Indicate are not examined.
// Raises an out-of-memory error when the class name cannot be allocated.
void raiseDerivedEvent(IWbemServices* nameSpace, const WideString& raisedClass,
                       const WideString& identifier, IWbemClassObject* target,
                       const VARIANT& description);

}  // namespace tessel::evtrelay
