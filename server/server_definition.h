// ServerDefinition: what one local server is (its identities, its provider
// class, its event-log source), and the step from it to the class records
// that serving and registration work on.  Each server's folder holds its
// own definition; this host knows none of them.
#pragma once

#include <string>

#include "server/provider_class_factory.h"
#include "server/registration.h"
#include "server/server_class_record.h"

namespace tessel::server {

struct ServerDefinition {
  const char* appId;  // "{...}"
  const char* clsid;  // "{...}", the provider class
  const char* description;
  ProviderClassFactory::CreateProvider createProvider;
  LockServerMode lockServerMode;
  const char* eventLogSource;  // null: the server registers none
};

// The full path of the running program in the platform's form
// (GetModuleFileNameA), as COM and the event viewer will find it again;
// empty when it does not fit in MAX_PATH.
std::string modulePath();

// The class record of `server` with `module` as its module path and a new
// class factory of its provider class, as the serve routine registers it.
ServerClassRecord classRecordOf(const ServerDefinition& server, const std::string& module);

// Writes (or deletes) the registration of `server` with `module` as its
// module and as the message file of its event-log source, as
// registerServer (unregisterServer) does for its class list; the same
// result.
bool registerServer(const ServerDefinition& server, const std::string& module);
bool unregisterServer(const ServerDefinition& server, const std::string& module);

}  // namespace tessel::server
