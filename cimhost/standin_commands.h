// The outside components' stand-ins on this machine: installed into the
// machine state the way their installers put the real ones there, removed
// again, and their journals shown.
//
//   standins install   the console adapter and the Overseer library with the
//                      message modules to C:\Program Files\Tessel\ci, the
//                      SMS client to C:\windows\ms\sms\core\bin; TESSELPATH,
//                      the machine-wide EPX_DATDIR and Overseer's "Agent"
//   standins remove    the same files and values removed
//   journal lumen|sms|ovr|desktop [--count N]
#pragma once

#include <string>

#include "cimhost/arguments.h"

namespace tessel::cimhost {

void standinsInstallCommand(const Invocation& invocation, std::string& output);
void standinsRemoveCommand(const Invocation& invocation, std::string& output);
void journalCommand(const Invocation& invocation, std::string& output);

// The install directory that "standins install" writes as TESSELPATH.
inline constexpr char kStandinInstallDirectory[] = "C:\\Program Files\\Tessel";

}  // namespace tessel::cimhost
