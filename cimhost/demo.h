// The demo: the whole system at work on an empty state directory.  It
// registers the hosted servers, installs the outside components' stand-ins
// and the Alert on LAN agent's, binds the logical consumers "log", "lumen",
// "sms", "ovr" and "gui" to the suite's event family (VELSYS_GenericEvent
// and its subclasses), raises events of several classes and severities and
// one outside the family, each through a new cimhost process (which reads
// the stand-ins' presence at its start), has the agent report its network
// tether broken (a VELSYS_LANTetherEvent from aolprov), and then shows the
// Application log, where evtrelay's event-log channel has written one entry
// for each event of the family, and the journals of the other channels.
#pragma once

#include <string>

#include "cimhost/commands.h"

namespace tessel::cimhost {

// The hosted part of the demo: registration, consumer, events.
void demoCommand(const CommandContext& context);

// The demo's last step, once every delivery has finished: the Application
// log's entries appended to `output` (a table with a heading, or JSON),
// then, as tables only, the journals of the console adapter, the SMS
// client, the Overseer library and the desktop.
void appendDemoLog(std::string& output, bool json);

}  // namespace tessel::cimhost
