// From a server's definition to its class records and registration.
#include "server/server_definition.h"

#include <optional>

#include "common/com_object.h"

namespace tessel::server {

namespace {

// The class record of `server` without a factory: registration needs none,
// and a factory made only to be dropped would move the server lock.
ServerClassRecord recordWithoutFactory(const ServerDefinition& server, const std::string& module) {
  ServerClassRecord record;
  record.appId = server.appId;
  record.clsid = server.clsid;
  record.modulePath = module;
  record.description = server.description;
  return record;
}

std::optional<EventLogSource> eventLogSourceOf(const ServerDefinition& server) {
  if (server.eventLogSource == nullptr) return std::nullopt;
  EventLogSource source;
  source.name = server.eventLogSource;
  return source;
}

}  // namespace

std::string modulePath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length < MAX_PATH ? length : 0);
}

ServerClassRecord classRecordOf(const ServerDefinition& server, const std::string& module) {
  ServerClassRecord record = recordWithoutFactory(server, module);
  record.factory = make<ProviderClassFactory>(server.createProvider, server.lockServerMode);
  return record;
}

bool registerServer(const ServerDefinition& server, const std::string& module) {
  const std::optional<EventLogSource> source = eventLogSourceOf(server);
  return registerServer({recordWithoutFactory(server, module)}, source ? &*source : nullptr);
}

bool unregisterServer(const ServerDefinition& server, const std::string& module) {
  const std::optional<EventLogSource> source = eventLogSourceOf(server);
  return unregisterServer({recordWithoutFactory(server, module)}, source ? &*source : nullptr);
}

}  // namespace tessel::server
