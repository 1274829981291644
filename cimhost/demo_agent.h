// The demo's Alert on LAN part: the agent installed before the consumers
// are bound (the provider links to the agent when it is made), and, as the
// demo's last step, the agent reporting its network tether broken through
// a new cimhost process, whose provider registers with the agent and
// raises VELSYS_LANTetherEvent to the consumers bound to the suite's
// events.
#pragma once

#include <string>

namespace tessel::cimhost {

// Installs the agent stand-in; appends what it did to `lines`.
void demoInstallAgent(std::string& lines);

// Runs "cimhost agent tether broken" on the same state; appends what it
// did to `lines`.  Raises CommandError when it fails.
void demoTether(std::string& lines);

}  // namespace tessel::cimhost
