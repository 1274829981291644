// The servers' main routine.
#include "server/server_main.h"

#include "common/com_apartment.h"
#include "common/com_object.h"
#include "common/entry_guard.h"
#include "server/command_line.h"
#include "server/serve.h"

namespace tessel::server {

namespace {

// The full path of the running executable, as COM and the event viewer
// will find it again.
std::string modulePath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length < MAX_PATH ? length : 0);
}

int dispatch(const ServerDefinition& server, const char* commandLine) {
  ServerClassList classes;
  ServerClassRecord record;
  record.appId = server.appId;
  record.clsid = server.clsid;
  record.modulePath = modulePath();
  record.description = server.description;
  record.factory = make<ProviderClassFactory>(server.createProvider, server.lockServerMode);
  classes.push_back(std::move(record));

  EventLogSource source;
  const EventLogSource* eventLog = nullptr;
  if (server.eventLogSource != nullptr) {
    source.name = server.eventLogSource;
    eventLog = &source;
  }

  switch (parseCommandLine(commandLine)) {
    case ServerCommand::Serve:
      return serve(classes);
    case ServerCommand::Register:
      return registerServer(classes, eventLog) ? 0 : 1;
    case ServerCommand::Unregister:
      return unregisterServer(classes, eventLog) ? 0 : 1;
    case ServerCommand::Nothing:
      return 0;
  }
  return 0;
}

}  // namespace

int serverMain(const ServerDefinition& server, const char* commandLine) noexcept {
  const ComApartment apartment;
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // Serving and unrecognised switches always end with 0, and so does a
  // failure that escapes them.
  int exitCode = 0;
  absorbed([&] { exitCode = dispatch(server, commandLine); });
  return exitCode;
}

}  // namespace tessel::server
