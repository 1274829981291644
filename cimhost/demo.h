// The demo: the whole system at work on an empty state directory.  It
// registers the hosted servers, installs the outside components' stand-ins
// and the Alert on LAN agent's, binds the logical consumers "log", "lumen",
// "sms", "ovr" and "gui" to the suite's event family (VELSYS_GenericEvent
// and its subclasses), raises events of several classes and severities and
// one outside the family, each through a new cimhost process (which reads
// the stand-ins' presence at its start).  Its second part binds the
// component-health channel and the event raisers, and runs the steps a
// person would type: a lease, a warranty and a clock that ticks past their
// end dates, a redundant adapter team that switches over, and two fan
// events of one component.  Last, the agent reports its network tether
// broken (a VELSYS_LANTetherEvent from aolprov).  Then it shows the
// Application log, where evtrelay's event-log channel has written one entry
// for each event of the family, the health records, and the journals of the
// other channels.
#pragma once

#include <string>

#include "cimhost/commands.h"

namespace tessel::cimhost {

// The hosted part of the demo: registration, consumer, events.
void demoCommand(const CommandContext& context);

// The demo's last step, once every delivery has finished: the Application
// log's entries appended to `output` (a table with a heading, or JSON),
// then, as tables only, the component health records and the journals of the console adapter, the
// SMS client, the Overseer library and the desktop.
void appendDemoLog(std::string& output, bool json);

}  // namespace tessel::cimhost
