// The one method the provider serves: "clear" on an instance of
// velsys_aoleventconfiguration resets the event if the agent reports it as
// activated, and answers whether it is still activated afterwards.
#pragma once

#include "aolprov/request_sink.h"
#include "common/object_path.h"

namespace tessel::aolprov {

// Clears the first agent event whose keys equal those of `request` (a path
// without keys matches nothing).  When `outParams` is given, its ReturnValue
// becomes the event's activated state afterwards (false when no event
// matched) and it is indicated once.  Answers the status that ends the
// request: 0, or WBEM_E_NOT_FOUND when the agent is absent or not ready
// (nothing cleared or indicated).
HRESULT runClear(const ObjectPath& request, IWbemClassObject* outParams, RequestSink& sink);

}  // namespace tessel::aolprov
