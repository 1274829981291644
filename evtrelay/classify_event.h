// classifyEvent: the event class number of a suite event, from the event's
// own class or its nearest ancestor in the table of the suite's event
// classes.  The number becomes the identifier of event-log entries and SMS
// status messages.
#pragma once

#include <array>
#include <string_view>

#include "platform/platform.h"

namespace tessel::evtrelay {

// 0: no class of the table; 1 to 25: the entry of kEventClassNames.
using EventClass = LONG;

// The suite's event classes in lower case; entry n - 1 has event class n.
inline constexpr std::array<std::string_view, 25> kEventClassNames = {
    "velsys_genericevent",
    "velsys_temperatureevent",
    "velsys_voltageevent",
    "velsys_chassisevent",
    "velsys_fanevent",
    "velsys_processorevent",
    "velsys_storageevent",
    "velsys_assetevent",
    "velsys_smartevent",
    "velsys_postevent",
    "velsys_configurationchangeevent",
    "velsys_lantetherevent",
    "velsys_leaseexpirationevent",
    "velsys_warrantyexpirationevent",
    "velsys_redundantnetworkadapterevent",
    "velsys_redundantnetworkadapterswitchoverevent",
    "velsys_redundantnetworkadapterswitchbackevent",
    "velsys_processorpfevent",
    "velsys_memorypfevent",
    "velsys_storageraidevent",
    "velsys_storageraidhealthevent",
    "velsys_pfaevent",
    "velsys_powersupplyevent",
    "velsys_errorlogevent",
    "velsys_remoteloginevent",
};

// The event class of `event` (not null): the first of its class and its
// superclasses, nearest first ("__CLASS", then "__DERIVATION"), whose name
// in lower case is in the table; 0 when none is.  A failure of the platform
// to clear a property value is raised as a platform-failure error.
EventClass classifyEvent(IWbemClassObject* event);

}  // namespace tessel::evtrelay
