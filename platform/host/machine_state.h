// Where the host layer keeps the machine's state (registry hive, event log),
// as Wine keeps its machine in WINEPREFIX.
#pragma once

#include <filesystem>

namespace tessel::host {

// The state directory: $TESSEL_PREFIX when set and not empty, otherwise
// $XDG_DATA_HOME/tessel, otherwise ~/.local/share/tessel.  Created on first
// use.  Read anew on every call, so that each test case can point it at a
// directory of its own.
std::filesystem::path machineStateDirectory();

}  // namespace tessel::host
