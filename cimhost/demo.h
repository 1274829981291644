// The demo: the whole system at work on an empty state directory.  It
// registers the hosted servers, binds the logical consumer "log" to the
// suite's event family (VELSYS_GenericEvent and its subclasses), raises
// events of several classes and severities and one outside the family,
// and then shows the Application log, where evtrelay's event-log channel
// has written one entry for each event of the family.
#pragma once

#include <string>

#include "cimhost/commands.h"

namespace tessel::cimhost {

// The hosted part of the demo: registration, consumer, events.
void demoCommand(const CommandContext& context);

// The demo's last step, once every delivery has finished: the Application
// log's entries appended to `output` (a table with a heading, or JSON).
void appendDemoLog(std::string& output, bool json);

}  // namespace tessel::cimhost
