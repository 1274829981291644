// The handlers behind GetObjectAsync and CreateInstanceEnumAsync: each
// turns the agent's current configuration into instances of one served
// class and indicates them.  The two singleton classes yield their one
// instance for any path; the two list classes yield every entry for a path
// without keys, else the entries whose keys equal the path's.  With the
// agent absent or not ready nothing is indicated.
#pragma once

#include "aolprov/request_sink.h"
#include "aolprov/served_class.h"
#include "common/object_path.h"

namespace tessel::aolprov {

// Fills `instance` (spawned from the class of `request`) for each instance
// of `served` that `request` selects and indicates it; the same object is
// reused for every indication.
void buildInstances(ServedClass served, const ObjectPath& request, IWbemClassObject* instance,
                    RequestSink& sink);

}  // namespace tessel::aolprov
