// The main routine shared by both servers: sets up COM, builds the class
// list from the server's definition and dispatches on the command line.
// Each program's entry file only hands it the command line.
#pragma once

#include "server/server_definition.h"

namespace tessel::server {

// Runs the server for the command line `commandLine` (without the
// program's name): serves, registers or unregisters, and returns the exit
// code: 1 when registration or unregistration could not write or remove
// an entry, otherwise 0.
int serverMain(const ServerDefinition& server, const char* commandLine) noexcept;

}  // namespace tessel::server
