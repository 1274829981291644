// The handlers behind PutInstanceAsync: the writable properties of a
// changed instance go to the agent through the writers, which clamp them
// into the agent's ranges and skip unchanged values; the instance is then
// indicated back unchanged.
//
// Writable properties, in the order they are written: velsys_alertonlan
// AlertDestinationAddress, RetryCount, RetryInterval, Enabled,
// EventAutoClearEnabled, EventPollInterval, HeartbeatEnabled,
// HeartbeatInterval; velsys_watchdog Enabled, TimeoutInterval; the list
// classes Enabled of the one entry the instance's keys select.
#pragma once

#include "aolprov/request_sink.h"
#include "aolprov/served_class.h"
#include "common/object_path.h"

namespace tessel::aolprov {

// Writes `instance` of `served` (whose path is `request`) to the agent and
// indicates it; answers the status that ends the request: 0, or
// WBEM_E_NOT_FOUND when nothing was written because the agent is absent or
// not ready, or no entry of a list class matches the instance's keys.
HRESULT updateInstance(ServedClass served, const ObjectPath& request, IWbemClassObject* instance,
                       RequestSink& sink);

}  // namespace tessel::aolprov
