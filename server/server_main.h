// The main routine shared by both servers: sets up COM, builds the class
// list from the server's definition and dispatches on the command line.
// Each program's entry file only hands it the command line.
#pragma once

#include "server/provider_class_factory.h"
#include "server/registration.h"

namespace tessel::server {

// What distinguishes one server from the other.
struct ServerDefinition {
  const char* appId;  // "{...}"
  const char* clsid;  // "{...}", the provider class
  const char* description;
  ProviderClassFactory::CreateProvider createProvider;
  LockServerMode lockServerMode;
  const char* eventLogSource;  // null: the server registers none
};

// Runs the server for the command line `commandLine` (without the
// program's name): serves, registers or unregisters, and returns the exit
// code: 1 when registration or unregistration could not write or remove
// an entry, otherwise 0.
int serverMain(const ServerDefinition& server, const char* commandLine) noexcept;

}  // namespace tessel::server
